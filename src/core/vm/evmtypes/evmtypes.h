#pragma once
// What the EVM reads of its block and transaction, and the state interface it runs against.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "chain/rules.h"
#include "common/address.h"
#include "common/hash.h"
#include "common/math/bigint.h"
#include "common/u256/int.h"
#include "core/types/log.h"
#include "types/access_list.h"

namespace ostrim::evmtypes {

class IntraBlockState;

// True when the address can pay the amount.
using CanTransferFunc =
    std::function<bool(IntraBlockState&, const common::Address&, const u256::Int&)>;
// Moves the amount; what bailout allows is the node's choice.
using TransferFunc = std::function<void(IntraBlockState&, const common::Address& from,
                                        const common::Address& to, const u256::Int& amount,
                                        bool bailout)>;
// The hash of a recent block by number.
using GetHashFunc = std::function<common::Hash(std::uint64_t)>;

struct BlockContext {
  CanTransferFunc CanTransfer;
  TransferFunc Transfer;
  GetHashFunc GetHash;
  common::Address Coinbase;
  std::uint64_t GasLimit = 0;
  bool MaxGasLimit = false;
  std::uint64_t BlockNumber = 0;
  std::uint64_t Time = 0;
  std::optional<math::BigInt> Difficulty;
  std::optional<u256::Int> BaseFee;
  // Set after the merge, when DIFFICULTY reads it instead of Difficulty.
  std::optional<common::Hash> PrevRanDao;
  std::optional<std::uint64_t> ExcessBlobGas;
};

struct TxContext {
  common::Hash TxHash;
  common::Address Origin;
  u256::Int GasPrice;
  std::vector<common::Hash> BlobHashes;
};

// The state of one transaction's run: accounts, code, storage, transient storage, the access
// list, the refund counter, logs and self-destruct marks, with numbered snapshots. Every change
// made through this interface can be undone by RevertToSnapshot.
class IntraBlockState {
 public:
  virtual ~IntraBlockState() = default;

  // True when the address was not in the access list (a cold access).
  virtual bool AddAddressToAccessList(const common::Address& addr) = 0;
  virtual void AddBalance(const common::Address& addr, const u256::Int& amount) = 0;
  virtual void AddLog(types::Log log) = 0;
  virtual void AddRefund(std::uint64_t gas) = 0;
  // (address was new, slot was new).
  virtual std::pair<bool, bool> AddSlotToAccessList(const common::Address& addr,
                                                    const common::Hash& slot) = 0;
  virtual bool AddressInAccessList(const common::Address& addr) = 0;
  virtual void CreateAccount(const common::Address& addr, bool contractCreation) = 0;
  // Zero nonce, zero balance and no code (EIP-161).
  virtual bool Empty(const common::Address& addr) = 0;
  virtual bool Exist(const common::Address& addr) = 0;
  virtual u256::Int GetBalance(const common::Address& addr) = 0;
  // Empty for an account without code. The bytes stay valid while the account's code is
  // unchanged and the state lives, so a running frame may keep them.
  virtual std::span<const std::uint8_t> GetCode(const common::Address& addr) = 0;
  // Keccak-256 of the code; the zero hash for an account that does not exist.
  virtual common::Hash GetCodeHash(const common::Address& addr) = 0;
  virtual std::size_t GetCodeSize(const common::Address& addr) = 0;
  // The slot's value at the start of the transaction.
  virtual void GetCommittedState(const common::Address& addr, const common::Hash& key,
                                 u256::Int& out) = 0;
  virtual std::uint64_t GetNonce(const common::Address& addr) = 0;
  virtual std::uint64_t GetRefund() = 0;
  virtual void GetState(const common::Address& addr, const common::Hash& key, u256::Int& out) = 0;
  virtual u256::Int GetTransientState(const common::Address& addr, const common::Hash& key) = 0;
  virtual bool HasSelfdestructed(const common::Address& addr) = 0;
  // Resets the transaction's access list and transient storage and warms the sender, the
  // recipient (absent for a creation), the precompiles, the listed entries and, from Shanghai,
  // the coinbase.
  virtual void Prepare(const chain::Rules& rules, const common::Address& sender,
                       const common::Address& coinbase, const common::Address* dest,
                       std::span<const common::Address> precompiles,
                       const types::AccessList& txAccesses) = 0;
  virtual void RevertToSnapshot(int id) = 0;
  virtual bool Selfdestruct(const common::Address& addr) = 0;
  virtual void Selfdestruct6780(const common::Address& addr) = 0;
  virtual void SetCode(const common::Address& addr, std::span<const std::uint8_t> code) = 0;
  virtual void SetNonce(const common::Address& addr, std::uint64_t nonce) = 0;
  virtual void SetState(const common::Address& addr, const common::Hash& key,
                        const u256::Int& value) = 0;
  virtual void SetTransientState(const common::Address& addr, const common::Hash& key,
                                 const u256::Int& value) = 0;
  virtual int Snapshot() = 0;
  virtual void SubBalance(const common::Address& addr, const u256::Int& amount) = 0;
  virtual void SubRefund(std::uint64_t gas) = 0;
};

}  // namespace ostrim::evmtypes
