/*
 * Keeps accounts, storage, access lists, refund and logs in memory and makes changes to them
 * reversible. A mutator appends an entry with the old value to journal_ before or right after its
 * change; Snapshot records the journal's length, and RevertToSnapshot feeds newer entries to undo
 * from the back. Put, Prepare and FinalizeTx bypass the journal, so they belong outside any
 * snapshot that may still be reverted. A transaction runs from Prepare through the mutators to
 * FinalizeTx, which uses the journal to find deletion candidates before clearing it.
 */
#include "memory_state.h"

#include <algorithm>

#include "core/state/state.h"
#include "crypto/keccak.h"

namespace ostrim::vm::testing {

Account::Account() : codeHash(core::state::emptyCodeKeccakHash()) {}

std::span<const std::uint8_t> Account::Code() const {
  return code ? std::span<const std::uint8_t>(*code) : std::span<const std::uint8_t>();
}

void MemoryState::Put(const common::Address& addr, const u256::Int& balance, std::uint64_t nonce,
                      std::span<const std::uint8_t> code,
                      const std::map<common::Hash, u256::Int>& storage) {
  Account a;
  a.balance = balance;
  a.nonce = nonce;
  // Without code, the empty-code hash set by the constructor stays, and the null pointer reads as
  // an empty span through Code().
  if (!code.empty()) {
    a.code = std::make_shared<const Bytes>(code.begin(), code.end());
    a.codeHash = crypto::Keccak256Hash(code);
  }
  for (const auto& [k, v] : storage) {
    // A zero slot reads the same as a missing one, so it is not stored. The others go into both
    // maps, so current and committed values start out equal.
    if (v.IsZero()) continue;
    a.storage[k] = v;
    a.committed[k] = v;
  }
  accounts_[addr] = std::move(a);
}

const Account* MemoryState::Find(const common::Address& addr) const {
  const auto it = accounts_.find(addr);
  return it == accounts_.end() ? nullptr : &it->second;
}

Account* MemoryState::find(const common::Address& addr) {
  const auto it = accounts_.find(addr);
  return it == accounts_.end() ? nullptr : &it->second;
}

Account& MemoryState::getOrCreate(const common::Address& addr) {
  if (Account* a = find(addr)) return *a;
  // With no prior in the entry, undo erases the account. The entry must come before the caller's
  // own: undone newest first, the old balance is put back and then the account goes. In the other
  // order, operator[] in undo would bring the account back.
  journal_.push_back(Entry{.change = Change::kCreate, .addr = addr});
  return accounts_[addr];
}

bool MemoryState::SlotInAccessList(const common::Address& addr, const common::Hash& slot) const {
  return accessSlots_.contains({addr, slot});
}

void MemoryState::FinalizeTx(bool deleteEmpty) {
  // Candidates come from the journal, so changes that were reverted do not count. Access-list,
  // transient, refund and log entries alter no account and do not make an empty one deletable.
  std::unordered_set<common::Address> dirty;
  for (const Entry& e : journal_) {
    switch (e.change) {
      case Change::kCreate:
      case Change::kBalance:
      case Change::kNonce:
      case Change::kCode:
      case Change::kStorage:
      case Change::kSelfdestruct:
      case Change::kTouch:
        dirty.insert(e.addr);
        break;
      default:
        break;
    }
  }
  if (ripemdTouched_) dirty.insert(core::state::ripemdPrecompileAddress());
  for (const common::Address& addr : dirty) {
    const Account* a = find(addr);
    // The lookup can fail, for instance when ripemdTouched_ has outlived the reverted creation of
    // its account. Self-destructed accounts go whatever deleteEmpty says.
    if (a != nullptr && (a->selfdestructed || (deleteEmpty && a->IsEmpty()))) accounts_.erase(addr);
  }
  for (auto& [addr, a] : accounts_) {
    // Zero slots, whether written by the transaction or left behind by undo, are dropped before
    // the copy, so both maps hold non-zero values only.
    std::erase_if(a.storage, [](const auto& kv) { return kv.second.IsZero(); });
    a.committed = a.storage;
    a.created = false;
  }
  transient_.clear();
  accessAddresses_.clear();
  accessSlots_.clear();
  refund_ = 0;
  logs_.clear();
  journal_.clear();
  // nextSnapshot_ is not reset, so an id kept from an earlier transaction cannot match a later
  // snapshot.
  snapshots_.clear();
  ripemdTouched_ = false;
}

bool MemoryState::AddAddressToAccessList(const common::Address& addr) {
  if (!accessAddresses_.insert(addr).second) return false;
  journal_.push_back(Entry{.change = Change::kAccessAddress, .addr = addr});
  return true;
}

std::pair<bool, bool> MemoryState::AddSlotToAccessList(const common::Address& addr,
                                                       const common::Hash& slot) {
  // Address and slot get separate journal entries, so a revert takes out just the parts that were
  // new: a slot added under an already warm address leaves that address warm.
  const bool addrNew = AddAddressToAccessList(addr);
  if (!accessSlots_.insert({addr, slot}).second) return {addrNew, false};
  journal_.push_back(Entry{.change = Change::kAccessSlot, .addr = addr, .key = slot});
  return {addrNew, true};
}

bool MemoryState::AddressInAccessList(const common::Address& addr) {
  return accessAddresses_.contains(addr);
}

void MemoryState::AddBalance(const common::Address& addr, const u256::Int& amount) {
  Account& a = getOrCreate(addr);
  if (amount.IsZero()) {
    // A zero credit still touches an empty account, which makes it a candidate for deletion.
    if (a.IsEmpty()) {
      journal_.push_back(Entry{.change = Change::kTouch, .addr = addr});
      if (addr == core::state::ripemdPrecompileAddress()) ripemdTouched_ = true;
    }
    return;
  }
  // The entry holds the whole old balance, not the difference, so undo is a plain assignment and
  // needs no arithmetic.
  journal_.push_back(Entry{.change = Change::kBalance, .addr = addr, .value = a.balance});
  a.balance += amount;
}

void MemoryState::SubBalance(const common::Address& addr, const u256::Int& amount) {
  // Unlike a zero credit in AddBalance, a zero debit neither creates nor touches the account.
  if (amount.IsZero()) return;
  Account& a = getOrCreate(addr);
  journal_.push_back(Entry{.change = Change::kBalance, .addr = addr, .value = a.balance});
  a.balance -= amount;
}

void MemoryState::AddLog(types::Log log) {
  logs_.push_back(std::move(log));
  // One entry per log lets undo remove exactly the last log each time.
  journal_.push_back(Entry{.change = Change::kLog});
}

void MemoryState::AddRefund(std::uint64_t gas) {
  journal_.push_back(Entry{.change = Change::kRefund, .number = refund_});
  refund_ += gas;
}

void MemoryState::SubRefund(std::uint64_t gas) {
  journal_.push_back(Entry{.change = Change::kRefund, .number = refund_});
  // Below zero is a gas-accounting fault in the caller; saturate so the test sees the sum.
  refund_ = gas > refund_ ? 0 : refund_ - gas;
}

void MemoryState::CreateAccount(const common::Address& addr, bool contractCreation) {
  Entry e{.change = Change::kCreate, .addr = addr};
  Account fresh;
  if (const Account* prior = find(addr)) {
    // A full copy is needed because nonce, code, storage, committed values and marks are all
    // replaced; undo moves it back in one piece.
    e.prior = std::make_unique<Account>(*prior);
    // Only the balance passes to the new account, and not even that after a self-destruct,
    // including anything credited since Selfdestruct set it to zero.
    if (!prior->selfdestructed) fresh.balance = prior->balance;
  }
  fresh.created = contractCreation;
  journal_.push_back(std::move(e));
  accounts_[addr] = std::move(fresh);
}

bool MemoryState::Empty(const common::Address& addr) {
  const Account* a = find(addr);
  return a == nullptr || a->IsEmpty();
}

bool MemoryState::Exist(const common::Address& addr) { return find(addr) != nullptr; }

u256::Int MemoryState::GetBalance(const common::Address& addr) {
  const Account* a = find(addr);
  return a == nullptr ? u256::Int() : a->balance;
}

std::span<const std::uint8_t> MemoryState::GetCode(const common::Address& addr) {
  const Account* a = find(addr);
  return a == nullptr ? std::span<const std::uint8_t>() : a->Code();
}

common::Hash MemoryState::GetCodeHash(const common::Address& addr) {
  const Account* a = find(addr);
  return a == nullptr ? common::Hash() : a->codeHash;
}

std::size_t MemoryState::GetCodeSize(const common::Address& addr) { return GetCode(addr).size(); }

void MemoryState::GetCommittedState(const common::Address& addr, const common::Hash& key,
                                    u256::Int& out) {
  out = u256::Int();
  if (const Account* a = find(addr)) {
    if (const auto it = a->committed.find(key); it != a->committed.end()) out = it->second;
  }
}

std::uint64_t MemoryState::GetNonce(const common::Address& addr) {
  const Account* a = find(addr);
  return a == nullptr ? 0 : a->nonce;
}

void MemoryState::GetState(const common::Address& addr, const common::Hash& key, u256::Int& out) {
  out = u256::Int();
  if (const Account* a = find(addr)) {
    if (const auto it = a->storage.find(key); it != a->storage.end()) out = it->second;
  }
}

u256::Int MemoryState::GetTransientState(const common::Address& addr, const common::Hash& key) {
  const auto it = transient_.find({addr, key});
  return it == transient_.end() ? u256::Int() : it->second;
}

bool MemoryState::HasSelfdestructed(const common::Address& addr) {
  const Account* a = find(addr);
  return a != nullptr && a->selfdestructed;
}

void MemoryState::Prepare(const chain::Rules& rules, const common::Address& sender,
                          const common::Address& coinbase, const common::Address* dest,
                          std::span<const common::Address> precompiles,
                          const types::AccessList& txAccesses) {
  // The clearing comes before the fork check, so leftovers are dropped under older rules too. None
  // of it is journaled, so this must run before the transaction's first snapshot.
  accessAddresses_.clear();
  accessSlots_.clear();
  transient_.clear();
  if (!rules.IsBerlin) return;
  // Warming is part of the transaction's start, not something a revert undoes.
  accessAddresses_.insert(sender);
  if (dest != nullptr) accessAddresses_.insert(*dest);
  accessAddresses_.insert(precompiles.begin(), precompiles.end());
  for (const types::AccessTuple& t : txAccesses) {
    accessAddresses_.insert(t.Address);
    for (const common::Hash& k : t.StorageKeys) accessSlots_.insert({t.Address, k});
  }
  if (rules.IsShanghai) accessAddresses_.insert(coinbase);
}

int MemoryState::Snapshot() {
  const int id = nextSnapshot_++;
  // The position is a length, not an index: taken with 3 entries in the journal, a revert pops
  // until 3 remain.
  snapshots_.emplace_back(id, journal_.size());
  return id;
}

void MemoryState::RevertToSnapshot(int id) {
  const auto it = std::ranges::find_if(snapshots_, [id](const auto& s) { return s.first == id; });
  if (it == snapshots_.end()) return;  // already reverted past it: nothing left to undo
  const std::size_t length = it->second;
  while (journal_.size() > length) {
    undo(journal_.back());
    journal_.pop_back();
  }
  // This snapshot goes together with the later ones, so an id serves for one revert and a second
  // call with it does nothing.
  snapshots_.erase(it, snapshots_.end());
}

void MemoryState::undo(Entry& e) {
  switch (e.change) {
    case Change::kCreate:
      if (e.prior) {
        accounts_[e.addr] = std::move(*e.prior);
      } else {
        accounts_.erase(e.addr);
      }
      break;
    case Change::kBalance:
      accounts_[e.addr].balance = e.value;
      break;
    case Change::kNonce:
      accounts_[e.addr].nonce = e.number;
      break;
    case Change::kCode: {
      Account& a = accounts_[e.addr];
      // This puts back the same shared buffer, not a copy, so spans taken before the change stay
      // valid. The hash comes from the entry and is not computed again.
      a.code = std::move(e.code);
      a.codeHash = e.key;
      break;
    }
    case Change::kStorage:
      // A slot that was missing before comes back as a stored zero. Readers see no difference, and
      // FinalizeTx removes it.
      accounts_[e.addr].storage[e.key] = e.value;
      break;
    case Change::kTransient:
      transient_[{e.addr, e.key}] = e.value;
      break;
    case Change::kSelfdestruct: {
      Account& a = accounts_[e.addr];
      a.selfdestructed = e.flag;
      a.balance = e.value;
      break;
    }
    case Change::kTouch:
      break;
    case Change::kAccessAddress:
      accessAddresses_.erase(e.addr);
      break;
    case Change::kAccessSlot:
      accessSlots_.erase({e.addr, e.key});
      break;
    case Change::kRefund:
      refund_ = e.number;
      break;
    case Change::kLog:
      logs_.pop_back();
      break;
  }
}

bool MemoryState::Selfdestruct(const common::Address& addr) {
  Account* a = find(addr);
  if (a == nullptr) return false;
  journal_.push_back(Entry{.change = Change::kSelfdestruct,
                           .addr = addr,
                           .value = a->balance,
                           .flag = a->selfdestructed});
  a->selfdestructed = true;
  a->balance = u256::Int();
  return true;
}

void MemoryState::Selfdestruct6780(const common::Address& addr) {
  const Account* a = find(addr);
  // CreateAccount sets created for contract creations and FinalizeTx clears it, so a contract from
  // an earlier transaction keeps its balance and is not marked.
  if (a != nullptr && a->created) Selfdestruct(addr);
}

void MemoryState::SetCode(const common::Address& addr, std::span<const std::uint8_t> code) {
  Account& a = getOrCreate(addr);
  // The entry shares ownership of the old buffer, so a span from GetCode stays readable after the
  // replacement, until FinalizeTx clears the journal.
  journal_.push_back(
      Entry{.change = Change::kCode, .addr = addr, .key = a.codeHash, .code = a.code});
  a.code = std::make_shared<const Bytes>(code.begin(), code.end());
  a.codeHash = crypto::Keccak256Hash(code);
}

void MemoryState::SetNonce(const common::Address& addr, std::uint64_t nonce) {
  Account& a = getOrCreate(addr);
  journal_.push_back(Entry{.change = Change::kNonce, .addr = addr, .number = a.nonce});
  a.nonce = nonce;
}

void MemoryState::SetState(const common::Address& addr, const common::Hash& key,
                           const u256::Int& value) {
  Account& a = getOrCreate(addr);
  // A missing slot is made here with value zero, so the journal records 0 as its old value. The
  // reference survives the push_back because journal_ is a separate container.
  u256::Int& slot = a.storage[key];
  journal_.push_back(Entry{.change = Change::kStorage, .addr = addr, .key = key, .value = slot});
  slot = value;
}

void MemoryState::SetTransientState(const common::Address& addr, const common::Hash& key,
                                    const u256::Int& value) {
  u256::Int& slot = transient_[{addr, key}];
  journal_.push_back(Entry{.change = Change::kTransient, .addr = addr, .key = key, .value = slot});
  slot = value;
}

}  // namespace ostrim::vm::testing
