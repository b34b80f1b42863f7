/*
 * Holds process-wide values for the RPC code: two counters, a table of type identities and one
 * ready-made reference per block tag. Each group lives in a function-local static, so the first
 * use builds it, even with several threads racing, and later calls return the same objects.
 * Calling init builds all three groups up front.
 */
#include "rpc/rpc.h"

#include <array>
#include <string>

#include "base/context.h"
#include "base/json.h"
#include "metrics/metrics.h"
#include "rpc/subscription.h"

namespace ostrim::rpc {
namespace {

struct Counters {
  std::shared_ptr<metrics::Counter> total;
  std::shared_ptr<metrics::Counter> failure;
};

const Counters& counters() {
  static const Counters c = [] {
    // Runs before the two counters are requested, and only once, as part of the static's
    // initialiser.
    metrics::init();
    return Counters{.total = metrics::GetOrCreateCounter("rpc_total"),
                    .failure = metrics::GetOrCreateCounter("rpc_failure")};
  }();
  return c;
}

// Indexed by -tag: latestExecuted (-5) first.
const std::array<BlockReference, 6>& tagReferences() {
  // A tag's slot is its value plus 5: -5 sits at 0, -1 at 4 and 0 at 5. The accessors below use
  // these fixed positions, so reordering the list changes which block they return.
  static const std::array<BlockReference, 6> refs{
      LatestExecutedBlockNumber.AsBlockReference(), FinalizedBlockNumber.AsBlockReference(),
      SafeBlockNumber.AsBlockReference(),           PendingBlockNumber.AsBlockReference(),
      LatestBlockNumber.AsBlockReference(),         EarliestBlockNumber.AsBlockReference(),
  };
  return refs;
}

}  // namespace

const std::shared_ptr<metrics::Counter>& RpcRequests() { return counters().total; }
const std::shared_ptr<metrics::Counter>& RpcFailures() { return counters().failure; }

const SignatureTypes& signatureTypes() {
  static const SignatureTypes t{
      .context = typeid(Context),
      .jsonStream = typeid(JsonWriter),
      .error = typeid(Error),
      .subscription = typeid(Subscription),
      .string = typeid(std::string),
  };
  return t;
}

const BlockReference& LatestExecutedBlock() { return tagReferences()[0]; }
const BlockReference& FinalizedBlock() { return tagReferences()[1]; }
const BlockReference& SafeBlock() { return tagReferences()[2]; }
const BlockReference& PendingBlock() { return tagReferences()[3]; }
const BlockReference& LatestBlock() { return tagReferences()[4]; }
const BlockReference& EarliestBlock() { return tagReferences()[5]; }

// The results are discarded; the calls matter for running the static initialisers, and repeating
// them builds nothing new.
void init() {
  (void)counters();
  (void)signatureTypes();
  (void)tagReferences();
}

}  // namespace ostrim::rpc
