#pragma once
// The RPC layer's start-up state: its counters, the types its method-signature checks look for,
// and the block references of the six tags.

#include <memory>
#include <typeindex>

#include "metrics/kinds.h"
#include "rpc/block_reference.h"

namespace ostrim::rpc {

// rpc_total and rpc_failure.
const std::shared_ptr<metrics::Counter>& RpcRequests();
const std::shared_ptr<metrics::Counter>& RpcFailures();

// The parameter and result types a method's signature is checked against.
struct SignatureTypes {
  std::type_index context;
  std::type_index jsonStream;
  std::type_index error;
  std::type_index subscription;
  std::type_index string;
};
const SignatureTypes& signatureTypes();

// References holding only the tag's number.
const BlockReference& LatestExecutedBlock();
const BlockReference& FinalizedBlock();
const BlockReference& SafeBlock();
const BlockReference& PendingBlock();
const BlockReference& LatestBlock();
const BlockReference& EarliestBlock();

// Makes the counters (after ostrim::metrics::init()), the signature types and the six
// references, in that order. Idempotent.
void init();

}  // namespace ostrim::rpc
