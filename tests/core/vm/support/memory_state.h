#pragma once
// Test tooling: an in-memory, journaled IntraBlockState. Every change goes into a journal, so a
// snapshot is just a journal length and a revert undoes the entries after it, newest first.
// FinalizeTx does what a node does between transactions: deletes self-destructed accounts and
// (from SpuriousDragon) empty accounts the transaction touched, commits storage, and clears the
// transaction's access list, transient storage, refund counter, logs and marks.

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/vm/evmtypes/evmtypes.h"

namespace ostrim::vm::testing {

using Bytes = std::vector<std::uint8_t>;

// Hashes of addresses, slots and (address, slot) pairs: their 8-byte pieces folded and mixed by
// a multiplication, instead of a byte-wise hash of the text. Slot numbers are mostly zero bytes
// with a few low ones, so every piece takes part.
struct WordHasher {
  static std::uint64_t piece(const std::uint8_t* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  static std::size_t mix(std::uint64_t v) {
    v *= 0x9e3779b97f4a7c15ULL;
    return static_cast<std::size_t>(v ^ (v >> 29));
  }
  std::size_t operator()(const common::Address& a) const {
    std::uint32_t tail;
    std::memcpy(&tail, a.data() + 16, 4);
    return mix(piece(a.data()) ^ (piece(a.data() + 8) * 31) ^ tail);
  }
  std::size_t operator()(const common::Hash& h) const {
    return mix(piece(h.data()) ^ (piece(h.data() + 8) * 31) ^ (piece(h.data() + 16) * 961) ^
               (piece(h.data() + 24) * 29791));
  }
  std::size_t operator()(const std::pair<common::Address, common::Hash>& p) const {
    return (*this)(p.first) ^ ((*this)(p.second) * 3);
  }
};

using Storage = std::unordered_map<common::Hash, u256::Int, WordHasher>;

struct Account {
  u256::Int balance;
  std::uint64_t nonce = 0;
  // Shared and immutable, so code handed to a running frame outlives later changes.
  std::shared_ptr<const Bytes> code{};
  common::Hash codeHash;  // Keccak-256 of the code (of empty code when there is none)
  Storage storage;
  // The values at the start of the transaction.
  Storage committed;
  bool selfdestructed = false;
  // Created as a contract in this transaction.
  bool created = false;

  Account();
  std::span<const std::uint8_t> Code() const;
  bool IsEmpty() const { return nonce == 0 && balance.IsZero() && Code().empty(); }
};

class MemoryState final : public evmtypes::IntraBlockState {
 public:
  MemoryState() = default;
  MemoryState(const MemoryState&) = delete;
  MemoryState& operator=(const MemoryState&) = delete;
  MemoryState(MemoryState&&) = default;
  MemoryState& operator=(MemoryState&&) = default;

  // Places an account as committed state (pre-state of a test); no journal entry.
  void Put(const common::Address& addr, const u256::Int& balance, std::uint64_t nonce,
           std::span<const std::uint8_t> code,
           const std::map<common::Hash, u256::Int>& storage);

  const Account* Find(const common::Address& addr) const;
  const std::unordered_map<common::Address, Account, WordHasher>& Accounts() const {
    return accounts_;
  }
  const std::vector<types::Log>& Logs() const { return logs_; }
  std::size_t JournalLength() const { return journal_.size(); }
  bool SlotInAccessList(const common::Address& addr, const common::Hash& slot) const;

  // Ends the transaction; deleteEmpty applies the clean-up of EIP-158.
  void FinalizeTx(bool deleteEmpty);

  bool AddAddressToAccessList(const common::Address& addr) override;
  void AddBalance(const common::Address& addr, const u256::Int& amount) override;
  void AddLog(types::Log log) override;
  void AddRefund(std::uint64_t gas) override;
  std::pair<bool, bool> AddSlotToAccessList(const common::Address& addr,
                                            const common::Hash& slot) override;
  bool AddressInAccessList(const common::Address& addr) override;
  void CreateAccount(const common::Address& addr, bool contractCreation) override;
  bool Empty(const common::Address& addr) override;
  bool Exist(const common::Address& addr) override;
  u256::Int GetBalance(const common::Address& addr) override;
  std::span<const std::uint8_t> GetCode(const common::Address& addr) override;
  common::Hash GetCodeHash(const common::Address& addr) override;
  std::size_t GetCodeSize(const common::Address& addr) override;
  void GetCommittedState(const common::Address& addr, const common::Hash& key,
                         u256::Int& out) override;
  std::uint64_t GetNonce(const common::Address& addr) override;
  std::uint64_t GetRefund() override { return refund_; }
  void GetState(const common::Address& addr, const common::Hash& key, u256::Int& out) override;
  u256::Int GetTransientState(const common::Address& addr, const common::Hash& key) override;
  bool HasSelfdestructed(const common::Address& addr) override;
  bool HasStorage(const common::Address& addr) override;
  void Prepare(const chain::Rules& rules, const common::Address& sender,
               const common::Address& coinbase, const common::Address* dest,
               std::span<const common::Address> precompiles,
               const types::AccessList& txAccesses) override;
  void RevertToSnapshot(int id) override;
  bool Selfdestruct(const common::Address& addr) override;
  void Selfdestruct6780(const common::Address& addr) override;
  void SetCode(const common::Address& addr, std::span<const std::uint8_t> code) override;
  void SetNonce(const common::Address& addr, std::uint64_t nonce) override;
  void SetState(const common::Address& addr, const common::Hash& key,
                const u256::Int& value) override;
  void SetTransientState(const common::Address& addr, const common::Hash& key,
                         const u256::Int& value) override;
  int Snapshot() override;
  void SubBalance(const common::Address& addr, const u256::Int& amount) override;
  void SubRefund(std::uint64_t gas) override;

 private:
  enum class Change {
    kCreate,     // account created or replaced; prior holds what was there
    kBalance,    // value: the old balance
    kNonce,      // number: the old nonce
    kCode,       // code, key: the old code and hash
    kStorage,    // key, value: the slot and its old value
    kTransient,  // key, value
    kSelfdestruct,  // flag, value: the old mark and balance
    kTouch,      // an empty account touched by a zero credit
    kAccessAddress,
    kAccessSlot,  // key
    kRefund,     // number: the old counter
    kLog,
  };
  struct Entry {
    Change change{};
    common::Address addr{};
    common::Hash key{};
    u256::Int value{};
    std::uint64_t number = 0;
    bool flag = false;
    std::shared_ptr<const Bytes> code{};
    std::unique_ptr<Account> prior{};
  };

  Account* find(const common::Address& addr);
  // The account, made empty (and journaled) when missing.
  Account& getOrCreate(const common::Address& addr);
  void undo(Entry& e);

  std::unordered_map<common::Address, Account, WordHasher> accounts_;
  std::unordered_map<std::pair<common::Address, common::Hash>, u256::Int, WordHasher> transient_;
  std::unordered_set<common::Address, WordHasher> accessAddresses_;
  std::unordered_set<std::pair<common::Address, common::Hash>, WordHasher> accessSlots_;
  std::uint64_t refund_ = 0;
  std::vector<types::Log> logs_;
  std::vector<Entry> journal_;
  // (snapshot id, journal length when it was taken), ids increasing.
  std::vector<std::pair<int, std::size_t>> snapshots_;
  int nextSnapshot_ = 0;
  // The RIPEMD-160 precompile stays touched even when the touch is reverted, as on mainnet.
  bool ripemdTouched_ = false;
};

}  // namespace ostrim::vm::testing
