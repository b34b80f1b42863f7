/*
 * Condenses the state and the logs left by a run into single hashes that a test can compare.
 * StateRoot works from the inside out: an account's storage trie is hashed first, because its root
 * is part of the account's own entry. LogsHash needs no trie, only nested RLP lists in log order.
 */
#include "state_root.h"

#include <map>

#include "crypto/keccak.h"
#include "trie_root.h"

namespace ostrim::vm::testing {

using core::testing::RlpList;
using core::testing::RlpString;
using core::testing::RlpUint;

namespace {

Bytes minimalBytes(const u256::Int& v) { return v.Bytes(); }

}  // namespace

common::Hash StateRoot(const MemoryState& state) {
  std::map<Bytes, Bytes> accounts;
  for (const auto& [addr, a] : state.Accounts()) {
    std::map<Bytes, Bytes> storage;
    for (const auto& [k, v] : a.storage) {
      // Ethereum treats a zero slot as absent, so one left in the map would change the root.
      if (v.IsZero()) continue;
      storage[Bytes(k.span().begin(), k.span().end())] = RlpString(minimalBytes(v));
    }
    accounts[Bytes(addr.span().begin(), addr.span().end())] =
        RlpList({RlpUint(a.nonce), RlpString(minimalBytes(a.balance)),
                 RlpString(core::testing::SecureTrieRoot(storage).span()),
                 RlpString(a.codeHash.span())});
  }
  return core::testing::SecureTrieRoot(accounts);
}

common::Hash LogsHash(std::span<const types::Log> logs) {
  std::vector<Bytes> items;
  items.reserve(logs.size());
  for (const types::Log& l : logs) {
    std::vector<Bytes> topics;
    for (const common::Hash& t : l.Topics) topics.push_back(RlpString(t.span()));
    // The topics are already encoded items, so RlpList only wraps them; encoding them again would
    // change the hash.
    items.push_back(RlpList({RlpString(l.Address.span()), RlpList(topics), RlpString(l.Data)}));
  }
  return crypto::Keccak256Hash(RlpList(items));
}

}  // namespace ostrim::vm::testing
