#include "startup/startup.h"

#include "chain/snapcfg/snapcfg.h"
#include "cl/clparams/networks.h"
#include "cmd/snapshots/sync/patterns.h"
#include "cmd/utils/flags.h"
#include "commitment/commitment.h"
#include "common/dbg/dbg.h"
#include "common/hexutil/hex.h"
#include "common/hexutility/init.h"
#include "common/init.h"
#include "common/math/constants.h"
#include "common/metrics/delays.h"
#include "consensus/aura/aura.h"
#include "consensus/clique/clique.h"
#include "consensus/ethash/consensus.h"
#include "consensus/merge/merge.h"
#include "core/init.h"
#include "core/state/state.h"
#include "core/vm/init.h"
#include "cpu/cpu.h"
#include "crypto/blake2b/blake2b.h"
#include "crypto/bn256/bn256.h"
#include "crypto/curve_order.h"
#include "crypto/ecies/params.h"
#include "crypto/primitives/sha2.h"
#include "diagnostics/type.h"
#include "downloader/downloadercfg/adapter.h"
#include "eth/ethconfig/ethconfig.h"
#include "eth/gasprice/gaspricecfg/gaspricecfg.h"
#include "ethdb/cbor/cbor.h"
#include "kv/tables/tables.h"
#include "log/root.h"
#include "metrics/metrics.h"
#include "node/nodecfg/config.h"
#include "p2p/discover/errors.h"
#include "p2p/enode/init.h"
#include "p2p/enr/errors.h"
#include "p2p/metrics.h"
#include "p2p/nat/pmp.h"
#include "p2p/netutil/netlist.h"
#include "params/init.h"
#include "polygon/heimdall/metrics.h"
#include "rlp/init.h"
#include "rpc/rpc.h"
#include "secp256k1/context.h"
#include "seg/seg.h"
#include "shards/shards.h"
#include "state/wal_budget.h"
#include "torrent/utp/logger.h"
#include "types/constants.h"

namespace ostrim {

// The libraries' start-up work, each step after the ones whose results it reads.
void startup() {
  // Logging and metrics: every later step may log or register a metric.
  log::init();
  metrics::init();
  common::metrics::init();

  // Common types: hex codecs and shared constants before the curve order and the hashers that
  // use them; then the secp256k1 contexts and the RLP codec's pools.
  hexutility::init();
  hexutil::init();
  math::init();
  common::init();
  crypto::init();
  secp256k1::init();
  // The EVM's cryptography: the processor features pick the BLAKE2b compression form and the
  // BN254 multiplication form (whose big-integer constants are made here too), the hash
  // constructors are registered, and the ECIES table keys on the curve object made just above;
  // the precompile sets are installed with the EVM's tables below.
  cpu::init();
  crypto::primitives::init();
  crypto::blake2b::init();
  crypto::bn256::init();
  crypto::ecies::init();
  rlp::init();
  // The header constants need the RLP encoder and a pooled hasher.
  types::init();
  common::dbg::init();

  // The diagnostics registry.
  diagnostics::init();

  // The node's configuration.
  params::init();
  core::init();
  core::state::init();
  vm::init();
  consensus::clique::init();
  consensus::ethash::init();
  consensus::aura::init();
  consensus::merge::init();
  cl::clparams::init();
  polygon::heimdall::init();
  chain::snapcfg::init();
  seg::init();
  // The uTP binding takes its logger before the engine's default handler is replaced.
  torrent::utp::init();
  downloader::downloadercfg::init();
  p2p::netutil::init();
  p2p::nat::init();
  p2p::enr::init();
  p2p::enode::init();
  p2p::discover::init();
  p2p::init();
  kv::init();
  eth::gasprice::gaspricecfg::init();
  eth::ethconfig::init();
  ethdb::cbor::init();
  shards::init();
  commitment::init();
  state::init();
  rpc::init();
  node::nodecfg::init();
  // The flag records copy the default configurations made above.
  cmd::utils::init();
  cmd::snapshots::sync::init();
}

}  // namespace ostrim
