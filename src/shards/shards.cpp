/*
 * Hands out three counters of the cache_total metric, told apart by their target label and created
 * together on the first call of an accessor or of init().
 */
#include "shards/shards.h"

#include "metrics/metrics.h"

namespace ostrim::shards {
namespace {

struct Counters {
  std::shared_ptr<metrics::Counter> accRead;
  std::shared_ptr<metrics::Counter> stRead;
  std::shared_ptr<metrics::Counter> write;
};

const Counters& counters() {
  // A static local is initialised once even when first calls race; metrics::init() runs before the
  // counters are requested.
  static const Counters c = [] {
    metrics::init();
    return Counters{
        .accRead = metrics::GetOrCreateCounter(R"(cache_total{target="acc_read"})"),
        .stRead = metrics::GetOrCreateCounter(R"(cache_total{target="st_read"})"),
        .write = metrics::GetOrCreateCounter(R"(cache_total{target="write"})"),
    };
  }();
  return c;
}

}  // namespace

const std::shared_ptr<metrics::Counter>& AccRead() { return counters().accRead; }
const std::shared_ptr<metrics::Counter>& StRead() { return counters().stRead; }
const std::shared_ptr<metrics::Counter>& Write() { return counters().write; }

void init() { (void)counters(); }

}  // namespace ostrim::shards
