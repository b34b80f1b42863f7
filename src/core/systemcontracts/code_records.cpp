/*
 * Stores the code records in a function-local static and fills them under call_once, so concurrent
 * first readers wait for one fill. A read before SetFiller uses up that single chance and leaves
 * the map empty.
 */
#include "core/systemcontracts/code_records.h"

#include <mutex>
#include <utility>

namespace ostrim::core::systemcontracts {

namespace {

struct Storage {
  ChainCodes codes;
  std::once_flag filled;
  std::function<void(ChainCodes&)> filler;
};

Storage& storage() {
  static Storage s;
  return s;
}

}  // namespace

const ChainCodes& ChainSystemContractCodes() {
  Storage& s = storage();
  std::call_once(s.filled, [&s] {
    if (s.filler) s.filler(s.codes);
  });
  return s.codes;
}

void SetFiller(std::function<void(ChainCodes&)> filler) { storage().filler = std::move(filler); }

void init() { (void)storage(); }

}  // namespace ostrim::core::systemcontracts
