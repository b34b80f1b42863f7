/*
 * Runs parsed state tests and judges each case by its post-state. Each post entry names a fork and
 * three indexes; a fresh MemoryState is loaded from the pre accounts, parseTx decodes the chosen
 * transaction, and applyTx checks, pays for and executes it. The resulting state root and logs
 * hash are then compared with the expected ones. A thread-local pointer links the running case to
 * the precompile lookup hook, so that a failure can be put down to a precompile that is not
 * installed. That hook has to be in place before the first case runs.
 */
#include "state_test.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/u256/big.h"
#include "core/state/state.h"
#include "core/vm/errors.h"
#include "core/vm/evm.h"
#include "crypto/keccak.h"
#include "block_context.h"
#include "forks.h"
#include "json_values.h"
#include "memory_state.h"
#include "state_root.h"

namespace ostrim::vm::testing {

namespace {

using math::BigInt;
using nlohmann::json;

constexpr std::uint64_t kTxGas = 21000;
constexpr std::uint64_t kTxGasContractCreation = 53000;
constexpr std::uint64_t kTxDataZeroGas = 4;
constexpr std::uint64_t kTxDataNonZeroGasFrontier = 68;
constexpr std::uint64_t kTxDataNonZeroGasEIP2028 = 16;
constexpr std::uint64_t kTxAccessListAddressGas = 2400;
constexpr std::uint64_t kTxAccessListStorageKeyGas = 1900;
constexpr std::uint64_t kInitCodeWordGas = 2;
constexpr std::size_t kMaxInitCodeSize = 49152;
constexpr std::uint64_t kBlobGasPerBlob = 131072;
// Equals six times kBlobGasPerBlob, so a transaction with six blobs passes and one with seven is
// refused.
constexpr std::uint64_t kMaxBlobGasPerBlock = 786432;
constexpr std::uint64_t kBlobGasPriceUpdateFraction = 3338477;
constexpr std::uint8_t kBlobCommitmentVersionKZG = 0x01;
// Stands in for the block's base fee when the test's env has no currentBaseFee.
constexpr std::uint64_t kDefaultBaseFee = 10;

struct Env {
  common::Address coinbase;
  std::uint64_t gasLimit = 0;
  std::uint64_t number = 0;
  std::uint64_t timestamp = 0;
  BigInt difficulty;
  // The optional fields keep an absent key apart from a zero; applyTx supplies the fallback for
  // each.
  std::optional<u256::Int> baseFee;
  std::optional<common::Hash> random;
  std::optional<std::uint64_t> excessBlobGas;
};

// Prices, gas limit and value stay BigInt so that oversized numbers from a test reach applyTx and
// are refused there with a reason, instead of being cut to fit.
struct Tx {
  std::uint64_t nonce = 0;
  common::Address sender;
  // Without a recipient the transaction creates a contract.
  std::optional<common::Address> to;
  std::optional<BigInt> gasPrice;
  std::optional<BigInt> maxFeePerGas;
  std::optional<BigInt> maxPriorityFeePerGas;
  std::optional<BigInt> maxFeePerBlobGas;
  std::vector<common::Hash> blobHashes;
  // Set by the mere presence of blobVersionedHashes, so an empty list still counts as a blob
  // transaction and applyTx can refuse it for having no hashes.
  bool isBlob = false;
  // Kept apart from the list itself: a present but empty access list must still be refused before
  // Berlin.
  bool hasAccessList = false;
  types::AccessList accessList;
  Bytes data;
  BigInt gasLimit;
  BigInt value;
};

// e^(numerator/denominator) scaled by factor, by the Taylor series in integers (EIP-4844).
BigInt fakeExponential(const BigInt& factor, const BigInt& numerator, const BigInt& denominator) {
  BigInt output;
  // The running term carries an extra factor of denominator, divided out at the end, to keep
  // precision. With factor 1, numerator 2 and denominator 1 the terms are 1, 2, 2, 1 and then 0,
  // which ends the loop with 6. A zero numerator stops after one term and returns factor.
  BigInt acc = factor * denominator;
  for (std::int64_t i = 1; acc.Sign() > 0; ++i) {
    output = output + acc;
    acc = (acc * numerator).Quo(denominator * BigInt(i));
  }
  return output.Quo(denominator);
}

std::string text(const json& j, const char* key) {
  const auto it = j.find(key);
  // A missing key and a non-string value both read as empty text, leaving the caller to decide
  // what that means.
  return it == j.end() || !it->is_string() ? std::string() : it->get<std::string>();
}

Result<Env> parseEnv(const json& j) {
  Env e;
  const auto coinbase = ParseAddress(text(j, "currentCoinbase"));
  const auto gasLimit = ParseU64(text(j, "currentGasLimit"));
  const auto number = ParseU64(text(j, "currentNumber"));
  const auto timestamp = ParseU64(text(j, "currentTimestamp"));
  // Only the difficulty has a default among these five: an absent key counts as zero, while any of
  // the others failing to parse makes the env bad.
  const auto difficulty = ParseBig(j.contains("currentDifficulty") ? text(j, "currentDifficulty") : "0x0");
  if (!coinbase || !gasLimit || !number || !timestamp || !difficulty) {
    return std::unexpected(NewError("bad env"));
  }
  e.coinbase = *coinbase;
  e.gasLimit = *gasLimit;
  e.number = *number;
  e.timestamp = *timestamp;
  e.difficulty = *difficulty;
  // For this and the next two keys absence is fine and leaves the field unset, but a present value
  // that does not parse is an error.
  if (j.contains("currentBaseFee")) {
    e.baseFee = ParseU256(text(j, "currentBaseFee"));
    if (!e.baseFee) return std::unexpected(NewError("bad currentBaseFee"));
  }
  if (j.contains("currentRandom")) {
    e.random = ParseWord(text(j, "currentRandom"));
    if (!e.random) return std::unexpected(NewError("bad currentRandom"));
  }
  if (j.contains("currentExcessBlobGas")) {
    e.excessBlobGas = ParseU64(text(j, "currentExcessBlobGas"));
    if (!e.excessBlobGas) return std::unexpected(NewError("bad currentExcessBlobGas"));
  }
  return e;
}

std::optional<BigInt> optionalBig(const json& j, const char* key) {
  // An absent or non-string field stays unset, and applyTx chooses the fee rules by which fields
  // are set.
  if (!j.contains(key) || !j[key].is_string()) return std::nullopt;
  return ParseBig(j[key].get<std::string>());
}

// The transaction of one (data, gas, value) choice. Malformed values refuse the transaction, as
// a decoder would.
Result<Tx> parseTx(const json& j, const common::Address& sender, std::size_t d, std::size_t g,
                   std::size_t v) {
  Tx tx;
  tx.sender = sender;
  const auto nonce = ParseBig(text(j, "nonce"));
  if (!nonce || !nonce->IsUint64()) return std::unexpected(NewError("nonce does not fit 64 bits"));
  tx.nonce = nonce->Uint64();
  const std::string to = text(j, "to");
  // Empty text, whether given or read from a missing key, leaves the recipient unset and so means
  // contract creation.
  if (!to.empty()) {
    tx.to = ParseAddress(to);
    if (!tx.to) return std::unexpected(NewError("bad to"));
  }
  tx.gasPrice = optionalBig(j, "gasPrice");
  tx.maxFeePerGas = optionalBig(j, "maxFeePerGas");
  tx.maxPriorityFeePerGas = optionalBig(j, "maxPriorityFeePerGas");
  tx.maxFeePerBlobGas = optionalBig(j, "maxFeePerBlobGas");
  if (j.contains("blobVersionedHashes")) {
    tx.isBlob = true;
    for (const auto& h : j["blobVersionedHashes"]) {
      const auto hash = ParseWord(h.get<std::string>());
      if (!hash) return std::unexpected(NewError("bad blob hash"));
      tx.blobHashes.push_back(*hash);
    }
  }
  // The indexes come from the post entry, and operator[] on a const json array does no bounds
  // check, so this test has to precede the subscripts below.
  if (d >= j["data"].size() || g >= j["gasLimit"].size() || v >= j["value"].size()) {
    return std::unexpected(NewError("index out of range"));
  }
  const auto data = ParseHexBytes(j["data"][d].get<std::string>());
  const auto gasLimit = ParseBig(j["gasLimit"][g].get<std::string>());
  const auto value = ParseBig(j["value"][v].get<std::string>());
  if (!data || !gasLimit || !value) return std::unexpected(NewError("bad data, gas or value"));
  tx.data = *data;
  tx.gasLimit = *gasLimit;
  tx.value = *value;
  // Access lists run parallel to data, hence the shared index d. A null entry or a list too short
  // to reach d means a transaction without an access list, while an empty array still sets
  // hasAccessList.
  if (j.contains("accessLists") && d < j["accessLists"].size() && !j["accessLists"][d].is_null()) {
    tx.hasAccessList = true;
    for (const auto& t : j["accessLists"][d]) {
      types::AccessTuple tuple;
      const auto addr = ParseAddress(t["address"].get<std::string>());
      if (!addr) return std::unexpected(NewError("bad access-list address"));
      tuple.Address = *addr;
      for (const auto& k : t["storageKeys"]) {
        const auto key = ParseWord(k.get<std::string>());
        if (!key) return std::unexpected(NewError("bad access-list key"));
        tuple.StorageKeys.push_back(*key);
      }
      tx.accessList.push_back(std::move(tuple));
    }
  }
  return tx;
}

// The gas a transaction pays before any code runs; nullopt past 64 bits.
std::optional<std::uint64_t> intrinsicGas(const Tx& tx, const chain::Rules& rules) {
  // For example, a call under Istanbul with data 00 01 02 costs 21000 + 2 * 16 + 1 * 4 = 21036.
  const bool creation = !tx.to;
  std::uint64_t gas = creation && rules.IsHomestead ? kTxGasContractCreation : kTxGas;
  bool overflow = false;
  // The overflow flag only ever gets set, so the sum may wrap on the way and a single test at the
  // end is enough.
  const auto add = [&](std::uint64_t count, std::uint64_t price) {
    std::uint64_t cost = 0;
    overflow |= __builtin_mul_overflow(count, price, &cost);
    overflow |= __builtin_add_overflow(gas, cost, &gas);
  };
  const std::uint64_t nonZero = std::ranges::count_if(tx.data, [](std::uint8_t b) { return b != 0; });
  add(nonZero, rules.IsIstanbul ? kTxDataNonZeroGasEIP2028 : kTxDataNonZeroGasFrontier);
  add(tx.data.size() - nonZero, kTxDataZeroGas);
  // The size is rounded up to whole 32-byte words: 33 bytes make 2 words and add 4 gas.
  if (creation && rules.IsShanghai) add((tx.data.size() + 31) / 32, kInitCodeWordGas);
  // No fork test is needed here because applyTx refuses access lists before Berlin.
  for (const types::AccessTuple& t : tx.accessList) {
    add(1, kTxAccessListAddressGas);
    add(t.StorageKeys.size(), kTxAccessListStorageKeyGas);
  }
  if (overflow) return std::nullopt;
  return gas;
}

BigInt bigOf(const u256::Int& v) { return u256::ToBig(v); }
// Only the first part of FromBig's result is kept, so a caller must make sure beforehand that the
// number fits 256 bits.
u256::Int wordOf(const BigInt& b) { return u256::FromBig(b).first; }

struct Applied {
  std::vector<types::Log> logs;
};

// Checks the transaction and runs it; an error means the transaction is invalid and the state
// is as before.
Result<Applied> applyTx(MemoryState& state, const Env& env, const Fork& fork, const Tx& tx) {
  // The checks up to the gas purchase only read the state; SubBalance is the first write. A new
  // check belongs above it, or a refused transaction would leave a changed state behind.
  const chain::Rules& rules = fork.rules;
  const auto invalid = [](const std::string& why) -> Result<Applied> {
    return std::unexpected(NewError(why));
  };
  // Transaction types a fork does not know.
  if (tx.hasAccessList && !rules.IsBerlin) return invalid("access list before Berlin");
  if ((tx.maxFeePerGas || tx.maxPriorityFeePerGas) && !rules.IsLondon) return invalid("EIP-1559 fields before London");
  if (tx.isBlob && !rules.IsCancun) return invalid("blob transaction before Cancun");
  // maxFeePerGas alone decides the fee style: when it is set, gasPrice is ignored.
  const bool dynamicFee = tx.maxFeePerGas.has_value();
  if (!dynamicFee && !tx.gasPrice) return invalid("no gas price");
  const BigInt feeCap = dynamicFee ? *tx.maxFeePerGas : *tx.gasPrice;
  // A plain gas price serves as both cap and tip, so it passes the London cap-against-tip check
  // and its excess over the base fee goes to the coinbase.
  const BigInt tipCap = dynamicFee ? tx.maxPriorityFeePerGas.value_or(BigInt()) : *tx.gasPrice;
  if (feeCap.BitLen() > 256 || tipCap.BitLen() > 256 || tx.value.BitLen() > 256) {
    return invalid("value above 256 bits");
  }
  if (!tx.gasLimit.IsUint64()) return invalid("gas limit above 64 bits");
  const std::uint64_t gasLimit = tx.gasLimit.Uint64();

  const std::uint64_t stateNonce = state.GetNonce(tx.sender);
  if (stateNonce < tx.nonce) return invalid("nonce too high");
  if (stateNonce > tx.nonce) return invalid("nonce too low");
  // The nonces are equal by now, so this catches the largest 64-bit nonce, for which the tx.nonce
  // + 1 below would wrap to zero.
  if (stateNonce + 1 < stateNonce) return invalid("nonce has max value");
  const common::Hash senderCode = state.GetCodeHash(tx.sender);
  // Both the zero hash and the hash of empty code count as having no code; any other hash marks a
  // contract, which may not send.
  if (senderCode != common::Hash() && senderCode != core::state::emptyCodeKeccakHash()) {
    return invalid("sender not an EOA");
  }

  const BigInt baseFee = env.baseFee ? bigOf(*env.baseFee) : BigInt(kDefaultBaseFee);
  if (rules.IsLondon) {
    if (feeCap.Cmp(tipCap) < 0) return invalid("max priority fee per gas higher than max fee per gas");
    if (feeCap.Cmp(baseFee) < 0) return invalid("max fee per gas less than block base fee");
  }
  BigInt blobBaseFee;
  std::uint64_t blobGas = 0;
  if (rules.IsCancun) {
    // With no excess blob gas the result is 1, the lowest price: the sum is one term of 3338477,
    // divided by 3338477.
    blobBaseFee = fakeExponential(BigInt(1), BigInt::FromUint64(env.excessBlobGas.value_or(0)),
                                  BigInt::FromUint64(kBlobGasPriceUpdateFraction));
  }
  if (tx.isBlob) {
    if (!tx.to) return invalid("blob transaction of type create");
    if (tx.blobHashes.empty()) return invalid("blob transaction missing blob hashes");
    for (const common::Hash& h : tx.blobHashes) {
      if (h.data()[0] != kBlobCommitmentVersionKZG) return invalid("blob version not supported");
    }
    blobGas = kBlobGasPerBlob * tx.blobHashes.size();
    if (blobGas > kMaxBlobGasPerBlock) return invalid("blob gas above the block's limit");
    // A missing blob fee cap is refused together with one that is too low, so the dereference in
    // the balance check below is sound.
    if (!tx.maxFeePerBlobGas || tx.maxFeePerBlobGas->Cmp(blobBaseFee) < 0) {
      return invalid("max fee per blob gas less than block blob gas fee");
    }
  }

  // The gas purchase: the sender must cover the full fee cap and the value.
  const BigInt effectivePrice =
      rules.IsLondon && dynamicFee ? std::min(tipCap + baseFee, feeCap,
                                              [](const BigInt& a, const BigInt& b) { return a.Cmp(b) < 0; })
                                   : feeCap;
  // The balance is tested against the fee cap but charged at the effective price. With base fee
  // 10, cap 20, tip 5 and a gas limit of 100000, the price is min(15, 20) = 15: the sender must
  // hold 2000000 plus the value and pays 1500000 up front.
  BigInt balanceCheck = BigInt::FromUint64(gasLimit) * feeCap + tx.value;
  BigInt cost = BigInt::FromUint64(gasLimit) * effectivePrice;
  if (tx.isBlob) {
    balanceCheck = balanceCheck + BigInt::FromUint64(blobGas) * *tx.maxFeePerBlobGas;
    cost = cost + BigInt::FromUint64(blobGas) * blobBaseFee;
  }
  if (bigOf(state.GetBalance(tx.sender)).Cmp(balanceCheck) < 0) return invalid("insufficient funds for gas * price + value");
  if (gasLimit > env.gasLimit) return invalid("gas limit reached");
  const std::optional<std::uint64_t> intrinsic = intrinsicGas(tx, rules);
  // This also guarantees that gasLimit - *intrinsic further down does not wrap.
  if (!intrinsic || gasLimit < *intrinsic) return invalid("intrinsic gas too low");
  if (!tx.to && rules.IsShanghai && tx.data.size() > kMaxInitCodeSize) {
    return invalid("max initcode size exceeded");
  }

  // Neither price exceeds its cap, so cost is at most balanceCheck less the value. The value
  // itself is not taken here; it goes to Call or Create.
  state.SubBalance(tx.sender, wordOf(cost));

  // TestBlockContext supplies the hooks and leaves the block fields zero, so they are filled in
  // from env here.
  evmtypes::BlockContext block = TestBlockContext();
  block.Coinbase = env.coinbase;
  block.GasLimit = env.gasLimit;
  block.BlockNumber = env.number;
  block.Time = env.timestamp;
  block.Difficulty = env.difficulty;
  if (rules.IsLondon) block.BaseFee = wordOf(baseFee);
  // The random value is set only for merged forks; an env without currentRandom gives the zero
  // hash.
  if (fork.merged) block.PrevRanDao = env.random.value_or(common::Hash());
  if (rules.IsCancun) block.ExcessBlobGas = env.excessBlobGas.value_or(0);

  evmtypes::TxContext txc;
  txc.Origin = tx.sender;
  txc.GasPrice = wordOf(effectivePrice);
  txc.BlobHashes = tx.blobHashes;

  Result<std::unique_ptr<EVM>> evm = EVM::New(block, txc, state, nullptr, rules, vm::Config{});
  if (!evm) return std::unexpected(evm.error());

  const std::vector<common::Address> precompiles = PrecompileAddresses(rules);
  // Runs before any code, with the fork's precompiles and the access list; a creation has no
  // recipient and passes null.
  state.Prepare(rules, tx.sender, env.coinbase, tx.to ? &*tx.to : nullptr, precompiles, tx.accessList);
  const AccountRef sender(tx.sender);
  const u256::Int value = wordOf(tx.value);
  const std::uint64_t gas = gasLimit - *intrinsic;
  std::uint64_t gasLeft = 0;
  if (tx.to) {
    // Only the call branch raises the nonce here. Doing so before Create as well would change the
    // nonce Create sees, and a new contract's address derives from the sender's nonce.
    state.SetNonce(tx.sender, tx.nonce + 1);
    // Only the remaining gas is read: a revert or fault inside the code is still a valid
    // transaction that pays for its gas.
    gasLeft = (*evm)->Call(sender, *tx.to, tx.data, gas, value, false).gasLeft;
  } else {
    gasLeft = (*evm)->Create(sender, tx.data, gas, value).gasLeft;
  }

  std::uint64_t gasUsed = gasLimit - gasLeft;
  // The refund is capped at a fifth of the gas used from London on, and at half before. With 50000
  // used and a counter of 20000, London refunds 10000 and earlier forks the full 20000.
  const std::uint64_t refund =
      std::min(state.GetRefund(), gasUsed / (rules.IsLondon ? 5 : 2));
  gasLeft += refund;
  gasUsed -= refund;
  // Unused gas is returned at the price it was bought at; the blob fee stays spent.
  state.AddBalance(tx.sender, wordOf(BigInt::FromUint64(gasLeft) * effectivePrice));
  // From London on the base fee part is credited to nobody. The subtraction relies on the earlier
  // check that the cap covers the base fee.
  const BigInt tip = rules.IsLondon ? effectivePrice - baseFee : effectivePrice;
  state.AddBalance(env.coinbase, wordOf(BigInt::FromUint64(gasUsed) * tip));

  // The logs are taken before the state is finalized, so the result does not depend on what
  // FinalizeTx does with them.
  Applied out{state.Logs()};
  state.FinalizeTx(rules.IsSpuriousDragon);
  return out;
}

// Precompile addresses the running case looked up while no precompiles are installed.
thread_local std::vector<common::Address>* precompilesLookedUp = nullptr;

const PrecompiledContract* recordPrecompileLookup(const chain::Rules& rules,
                                                  const common::Address& addr) {
  // The pointer is null except while applyTx runs. Only addresses in the fork's precompile set are
  // noted, and the null returned in every case reports that no precompile was found.
  if (precompilesLookedUp != nullptr) {
    const std::vector<common::Address> set = PrecompileAddresses(rules);
    if (std::ranges::find(set, addr) != set.end()) precompilesLookedUp->push_back(addr);
  }
  return nullptr;
}

// Installs the recording lookup unless real precompiles are there; true when it did.
bool precompilesMissing() {
  // The answer must be remembered: once the recording hook is installed, find is no longer null
  // and a second test would take it for a real precompile. For the same reason real precompiles
  // have to be installed before the first call.
  static const bool missing = [] {
    if (GetPrecompileHooks().find != nullptr) return false;
    SetPrecompileHooks({.find = recordPrecompileLookup});
    return true;
  }();
  return missing;
}

}  // namespace

Result<std::map<std::string, std::string>> ReadKnownFailures(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in.is_open()) return std::unexpected(NewError("cannot read " + path.string()));
  std::map<std::string, std::string> out;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The name ends at the first space and the rest is the reason, stripped of leading spaces. A
    // line without a space is all name with an empty reason, and a repeated name keeps its last
    // reason.
    const std::size_t space = line.find(' ');
    const std::string name = line.substr(0, space);
    std::string reason = space == std::string::npos ? "" : line.substr(space + 1);
    reason.erase(0, reason.find_first_not_of(' '));
    out[name] = reason;
  }
  return out;
}

std::vector<StateCaseResult> RunStateTests(const std::string& file, const json& tests,
                                           const StateTestOptions& options) {
  const std::optional<std::string>& forkFilter = options.fork;
  // Called before any case so that the recording hook is already in place when the EVM looks up a
  // precompile.
  const bool noPrecompiles = precompilesMissing();
  std::vector<StateCaseResult> results;
  const auto runTest = [&](const std::string& name, const json& t) {
    std::vector<common::Address> lookedUp;
    // Every failure goes through here to be sorted. A known failure is matched by test name, so it
    // covers all forks and indexes of that test, and it takes precedence over a missing
    // precompile. Both mark the result skipped while passed stays false.
    const auto fail = [&](StateCaseResult r, std::string what) {
      r.passed = false;
      r.what = std::move(what);
      if (const auto known = options.knownFailures.find(name); known != options.knownFailures.end()) {
        r.skipped = true;
        r.what = "known failure: " + known->second + " (" + r.what + ")";
      } else if (noPrecompiles && !lookedUp.empty()) {
        r.skipped = true;
        r.what = "calls precompile " + lookedUp.front().Hex() + ", and none is installed";
      }
      results.push_back(std::move(r));
    };
    // The env and the sender are shared by all cases of the test, so an error in either yields one
    // result without a fork.
    StateCaseResult base{.file = file, .name = name};
    if (!t.is_object() || !t.contains("env") || !t.contains("pre") || !t.contains("transaction") ||
        !t.contains("post")) {
      fail(base, "not a state test");
      return;
    }
    const Result<Env> env = parseEnv(t["env"]);
    if (!env) {
      fail(base, env.error().message());
      return;
    }
    const Result<common::Address> sender = SenderOf(text(t["transaction"], "secretKey"));
    if (!sender) {
      fail(base, "secretKey: " + sender.error().message());
      return;
    }
    for (const auto& [forkName, entries] : t["post"].items()) {
      // The filter compares the name as the file spells it, before aliases are resolved: Paris
      // does not select entries listed under Merge.
      if (forkFilter && *forkFilter != forkName) continue;
      const std::optional<Fork> fork = ForkByName(forkName);
      for (const auto& post : entries) {
        StateCaseResult r = base;
        r.fork = forkName;
        r.data = post["indexes"].value("data", 0u);
        r.gas = post["indexes"].value("gas", 0u);
        r.value = post["indexes"].value("value", 0u);
        if (!fork) {
          fail(r, "unknown fork");
          continue;
        }
        // applyTx changes the state, so each case loads its own from the pre accounts.
        MemoryState state;
        if (const Error err = LoadAccounts(t["pre"], state)) {
          fail(r, err.message());
          continue;
        }
        const bool expectException = post.contains("expectException");
        Result<Tx> tx = parseTx(t["transaction"], *sender, r.data, r.gas, r.value);
        // Emptied so that one case's lookups are not blamed for the next one's failure.
        lookedUp.clear();
        precompilesLookedUp = &lookedUp;
        Result<Applied> applied =
            tx ? applyTx(state, *env, *fork, *tx) : Result<Applied>(std::unexpected(tx.error()));
        // lookedUp is local to this test, so the hook must not keep pointing at it after the run.
        precompilesLookedUp = nullptr;
        // Any refusal satisfies the expectation, whether from parseTx or applyTx; the reason is
        // not compared with the expected one.
        if (expectException) {
          if (applied) {
            fail(r, "transaction accepted, expected " + post["expectException"].get<std::string>());
          } else {
            r.passed = true;
            results.push_back(std::move(r));
          }
          continue;
        }
        if (!applied) {
          fail(r, "transaction refused: " + applied.error().message());
          continue;
        }
        const std::string root = StateRoot(state).Hex();
        const std::string logs = LogsHash(applied->logs).Hex();
        // Stored before the comparison, so a failing result carries the computed root too.
        r.root = root;
        std::string what;
        if (root != text(post, "hash")) what += "root " + root + " want " + text(post, "hash");
        if (logs != text(post, "logs")) {
          if (!what.empty()) what += "; ";
          what += "logs " + logs + " want " + text(post, "logs");
        }
        if (what.empty()) {
          r.passed = true;
          results.push_back(std::move(r));
        } else {
          fail(r, what);
        }
      }
    }
  };
  for (const auto& [name, t] : tests.items()) {
    // Missing or mistyped json values can throw from deep inside a test. That ends this test with
    // one failed result, keeps the results its earlier cases produced, and lets the remaining
    // tests run.
    try {
      runTest(name, t);
    } catch (const json::exception& e) {
      results.push_back(StateCaseResult{.file = file, .name = name,
                                        .what = std::string("malformed test: ") + e.what()});
    }
  }
  return results;
}

std::vector<StateCaseResult> RunStateTestFile(const std::filesystem::path& path,
                                              const StateTestOptions& options) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buf;
  if (in.is_open()) buf << in.rdbuf();
  if (!in.is_open() || !in) return {StateCaseResult{.file = path.string(), .name = "(file)", .what = "cannot read"}};
  // With exceptions turned off, a syntax error gives a discarded value instead of throwing; an
  // empty file ends up here as well.
  json tests = json::parse(buf.str(), nullptr, false);
  if (tests.is_discarded() || !tests.is_object()) {
    return {StateCaseResult{.file = path.string(), .name = "(file)", .what = "not JSON"}};
  }
  return RunStateTests(path.string(), tests, options);
}

}  // namespace ostrim::vm::testing
