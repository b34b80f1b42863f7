/*
 * Computes trie roots and a genesis header from plain maps, independently of any database.
 * GenesisStateRoot encodes each account, with the root of its storage trie inside, and passes the
 * accounts to SecureTrieRoot. Both root functions turn keys into nibble paths and hand them to
 * rootOf, which drops empty values, sorts, and lets buildNode encode the trie from the top down by
 * recursion. The entries point at the values in the caller's map, which must stay unchanged until
 * the root is returned.
 */
#include "trie_root.h"

#include <algorithm>
#include <span>

#include "chain/config.h"
#include "crypto/keccak.h"
#include "types/constants.h"

namespace ostrim::core::testing {

namespace {

using Nibbles = std::vector<std::uint8_t>;
using Entry = std::pair<Nibbles, const Bytes*>;

// Writes the RLP prefix of a string (base 0x80) or a list (base 0xc0). Below 56 the length is
// added to the base; otherwise the prefix gives the number of length bytes, which follow in
// big-endian order. A string of 1024 bytes gets b9 04 00, since 0x80 + 55 + 2 is 0xb9.
void appendLength(Bytes& out, std::uint8_t shortBase, std::size_t length) {
  if (length < 56) {
    out.push_back(static_cast<std::uint8_t>(shortBase + length));
    return;
  }
  Bytes be;
  for (std::size_t n = length; n > 0; n >>= 8) be.insert(be.begin(), static_cast<std::uint8_t>(n));
  out.push_back(static_cast<std::uint8_t>(shortBase + 55 + be.size()));
  out.insert(out.end(), be.begin(), be.end());
}

}  // namespace

Bytes RlpString(std::span<const std::uint8_t> s) {
  Bytes out;
  // A byte below 0x80 is its own encoding: 7f stays 7f, while 80 becomes 81 80. An empty string
  // falls through to the prefix 80.
  if (s.size() == 1 && s[0] < 0x80) {
    out.push_back(s[0]);
    return out;
  }
  appendLength(out, 0x80, s.size());
  out.insert(out.end(), s.begin(), s.end());
  return out;
}

Bytes RlpList(const std::vector<Bytes>& items) {
  Bytes payload;
  // The items are joined as they are, so each must already be RLP.
  for (const Bytes& item : items) payload.insert(payload.end(), item.begin(), item.end());
  Bytes out;
  appendLength(out, 0xc0, payload.size());
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Bytes RlpUint(std::uint64_t v) {
  Bytes be;
  // Drops leading zero bytes, as RLP requires of integers: 1024 gives 82 04 00, and zero becomes
  // the empty string, 80.
  for (; v > 0; v >>= 8) be.insert(be.begin(), static_cast<std::uint8_t>(v));
  return RlpString(be);
}

namespace {

// Compact (hex-prefix) encoding of a nibble path.
Bytes hexPrefix(std::span<const std::uint8_t> nibbles, bool leaf) {
  Bytes out;
  // The first nibble holds 2 for a leaf or 0 for an extension, plus 1 when the path is odd. An odd
  // path puts its first nibble in the same byte, an even one pads with zero: the leaf path 1,2,3
  // gives 31 23, and 1,2 gives 20 12.
  const std::uint8_t flag = leaf ? 2 : 0;
  std::size_t i = 0;
  if (nibbles.size() % 2 == 1) {
    out.push_back(static_cast<std::uint8_t>((flag + 1) << 4 | nibbles[0]));
    i = 1;
  } else {
    out.push_back(static_cast<std::uint8_t>(flag << 4));
  }
  for (; i < nibbles.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(nibbles[i] << 4 | nibbles[i + 1]));
  }
  return out;
}

// How a parent refers to a node: short encodings inline, others by hash.
Bytes reference(const Bytes& node) {
  // A node of up to 31 bytes is already RLP and goes in unwrapped; from 32 bytes on, its hash goes
  // in as a string.
  if (node.size() < 32) return node;
  const common::Hash h = crypto::Keccak256Hash(node);
  return RlpString(h.span());
}

// The encoding of the node holding entries [first, last), all sharing their first depth nibbles.
Bytes buildNode(std::span<const Entry> entries, std::size_t depth) {
  // Entries must be non-empty, sorted and free of duplicate keys; two equal keys would be read
  // past their end in the branch below. A single entry becomes a leaf holding the rest of its
  // path, which may be empty.
  if (entries.size() == 1) {
    const Nibbles& key = entries[0].first;
    return RlpList({RlpString(hexPrefix(std::span(key).subspan(depth), true)),
                    RlpString(*entries[0].second)});
  }
  // Sorted keys: the common prefix of all is that of the first and the last.
  const Nibbles& a = entries.front().first;
  const Nibbles& b = entries.back().first;
  std::size_t common = depth;
  while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
  if (common > depth) {
    // The same entries are built again from the depth where they part, so the child is a branch
    // and never a second extension.
    const Bytes child = buildNode(entries, common);
    return RlpList({RlpString(hexPrefix(std::span(a).subspan(depth, common - depth), false)),
                    reference(child)});
  }
  // Sixteen children, one per nibble, and a value; slots left unfilled stay the empty string.
  std::vector<Bytes> items(17, RlpString({}));
  std::size_t i = 0;
  // A key that ends at this branch puts its value in slot 16. It can only be the first entry,
  // because a prefix sorts before the longer keys.
  if (entries[0].first.size() == depth) {
    items[16] = RlpString(*entries[0].second);
    i = 1;
  }
  while (i < entries.size()) {
    const std::uint8_t nibble = entries[i].first[depth];
    // Sorting keeps keys with the same next nibble together, so each run is one child. At depth 0,
    // the paths 12, 13 and 20 give a child of two entries in slot 1 and one of a single entry in
    // slot 2.
    std::size_t j = i;
    while (j < entries.size() && entries[j].first[depth] == nibble) ++j;
    items[nibble] = reference(buildNode(entries.subspan(i, j - i), depth + 1));
    i = j;
  }
  return RlpList(items);
}

Nibbles toNibbles(std::span<const std::uint8_t> key) {
  Nibbles out;
  out.reserve(key.size() * 2);
  for (const std::uint8_t b : key) {
    out.push_back(b >> 4);
    out.push_back(b & 0x0f);
  }
  return out;
}

common::Hash rootOf(std::vector<Entry> entries) {
  // Goes before the empty check, so a map holding nothing but empty values also gets the empty
  // trie's root.
  std::erase_if(entries, [](const Entry& e) { return e.second->empty(); });
  if (entries.empty()) return ostrim::types::EmptyTrieRootHash();
  // Needed for hashed keys, which arrive in the order of the unhashed ones; buildNode relies on
  // sorted paths.
  std::sort(entries.begin(), entries.end(),
            [](const Entry& x, const Entry& y) { return x.first < y.first; });
  // The root node is hashed whatever its size, unlike the children, which reference() may place
  // inline.
  return crypto::Keccak256Hash(buildNode(entries, 0));
}

}  // namespace

common::Hash TrieRoot(const std::map<Bytes, Bytes>& entries) {
  std::vector<Entry> list;
  for (const auto& [k, v] : entries) list.emplace_back(toNibbles(k), &v);
  return rootOf(std::move(list));
}

common::Hash SecureTrieRoot(const std::map<Bytes, Bytes>& entries) {
  std::vector<Entry> list;
  for (const auto& [k, v] : entries) {
    list.emplace_back(toNibbles(crypto::Keccak256Hash(k).span()), &v);
  }
  return rootOf(std::move(list));
}

Result<common::Hash> GenesisStateRoot(const ostrim::types::GenesisAlloc& alloc) {
  std::map<Bytes, Bytes> accounts;
  for (const auto& [address, account] : alloc) {
    if (!account.Constructor.empty()) {
      return std::unexpected(NewError("account " + address.MarshalText() +
                                      " has constructor code, which needs an EVM to place"));
    }
    std::map<Bytes, Bytes> storage;
    for (const auto& [key, value] : account.Storage) {
      // Finds the first non-zero byte, as slots are stored without leading zeros: a value ending
      // in 01 00 after zeros is encoded as 82 01 00.
      const auto first = std::find_if(value.begin(), value.end(), [](std::uint8_t b) { return b; });
      if (first == value.end()) continue;  // zero slots are not stored
      storage[key.Bytes()] = RlpString(std::span<const std::uint8_t>(&*first, value.end() - first));
    }
    const common::Hash codeHash = account.Code.empty() ? ostrim::types::EmptyInputKeccak()
                                                       : crypto::Keccak256Hash(account.Code);
    // An account without a balance gets the empty string, which is RLP's zero.
    const Bytes balance = account.Balance ? account.Balance->Bytes() : Bytes{};
    // The order of nonce, balance, storage root and code hash is fixed by the account format. With
    // no storage, SecureTrieRoot returns the empty trie's root, as the format expects.
    accounts[address.Bytes()] = RlpList({RlpUint(account.Nonce), RlpString(balance),
                                         RlpString(SecureTrieRoot(storage).span()),
                                         RlpString(codeHash.span())});
  }
  return SecureTrieRoot(accounts);
}

ostrim::types::Header GenesisHeader(const ostrim::types::Genesis& g, const common::Hash& stateRoot) {
  ostrim::types::Header h;
  h.ParentHash = g.ParentHash;
  h.UncleHash = ostrim::types::EmptyUncleListHash();
  h.Coinbase = g.Coinbase;
  h.Root = stateRoot;
  h.TxHash = ostrim::types::EmptyTrieRootHash();
  h.ReceiptHash = ostrim::types::EmptyTrieRootHash();
  h.Difficulty = g.Difficulty;
  h.Number = math::BigInt::FromUint64(g.Number);
  h.GasLimit = g.GasLimit;
  h.GasUsed = g.GasUsed;
  h.Time = g.Timestamp;
  h.Extra = g.ExtraData;
  h.MixDigest = g.Mixhash;
  // Writes the nonce in big-endian order: the shift runs from 56 down to 0, so a nonce of 0x42
  // fills only the last byte.
  for (int i = 0; i < 8; ++i) h.Nonce[i] = static_cast<std::uint8_t>(g.Nonce >> (56 - 8 * i));
  h.AuRaStep = g.AuRaStep;
  h.AuRaSeal = g.AuRaSeal;
  // A base fee in the genesis record takes precedence over the London default; with neither, the
  // field stays unset.
  if (g.BaseFee) {
    h.BaseFee = g.BaseFee;
  } else if (g.Config && g.Config->IsLondon(0)) {
    h.BaseFee = math::BigInt(1000000000);  // the initial base fee of EIP-1559
  }
  // Fields added by later forks are set only when the fork is active at the genesis time, because
  // a field that is present enters the header's encoding and changes its hash.
  if (g.Config && g.Config->IsShanghai(g.Timestamp)) h.WithdrawalsHash = ostrim::types::EmptyTrieRootHash();
  if (g.Config && g.Config->IsCancun(g.Timestamp)) {
    h.BlobGasUsed = g.BlobGasUsed.value_or(0);
    h.ExcessBlobGas = g.ExcessBlobGas.value_or(0);
    h.ParentBeaconBlockRoot = g.ParentBeaconBlockRoot.value_or(common::Hash());
  }
  return h;
}

}  // namespace ostrim::core::testing
