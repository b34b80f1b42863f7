/*
 * Holds three well-known hashes in one static object that the accessors share. It is filled on
 * first use, or earlier through init, and not changed afterwards.
 */
#include "types/constants.h"

#include <memory>
#include <vector>

#include "common/hash.h"
#include "types/errors.h"
#include "types/hashing.h"
#include "types/header.h"

namespace ostrim::types {

namespace {

struct Constants {
  common::Hash emptyTrieRoot;
  common::Hash emptyUncleList;
  common::Hash emptyInput;
};

Constants compute() {
  Constants c;
  c.emptyTrieRoot =
      common::HexToHash("56e81f171bcc55a6ff8345e692c0f86e5b48e01b996cadc001622fb5e363b421");
  c.emptyUncleList = rlpHash(std::vector<std::shared_ptr<Header>>{});
  {
    crypto::cryptopool::KeccakHandle sha = crypto::cryptopool::NewLegacyKeccak256();
    // Nothing is absorbed first, so this is the digest of empty input.
    sha->digest(std::span<std::uint8_t, 32>(c.emptyInput.data(), 32));
  }
  return c;
}

const Constants& constants() {
  // The language runs this initializer once even when threads race, and later calls return the
  // same object.
  static const Constants c = compute();
  return c;
}

}  // namespace

const common::Hash& EmptyTrieRootHash() { return constants().emptyTrieRoot; }
const common::Hash& EmptyUncleListHash() { return constants().emptyUncleList; }
const common::Hash& EmptyInputKeccak() { return constants().emptyInput; }

void init() {
  (void)constants();
  (void)ErrTransactionParse();
}

}  // namespace ostrim::types
