/*
 * Checks the journaled state through its public interface: reverts, nested snapshots, committed
 * values, code lifetime, access lists and the end-of-transaction clean-up. Most tests seed kA,
 * apply changes and compare what can be read afterwards. The revert tests lean on observe, which
 * flattens the readable state into one string, so a field that was not restored shows up as a text
 * difference. The last test checks the hashes of an empty state and of an empty log list.
 */
#include "memory_state.h"

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "core/state/state.h"
#include "crypto/keccak.h"
#include "state_root.h"

namespace ostrim::vm::testing {
namespace {

const common::Address kA = common::HexToAddress("0xaa");
// seed leaves this account out, so the cases that use it cover creation and its undoing.
const common::Address kB = common::HexToAddress("0xbb");
const common::Hash kSlot = common::BytesToHash(std::vector<std::uint8_t>{1});
const common::Hash kSlot2 = common::BytesToHash(std::vector<std::uint8_t>{2});

// Everything an observer of the interface can read about kA and kB, as one comparable text.
std::string observe(MemoryState& s) {
  std::string out;
  for (const common::Address& a : {kA, kB}) {
    // Only kSlot is read, so a test that writes kSlot2 has to check it separately.
    u256::Int v, c;
    s.GetState(a, kSlot, v);
    s.GetCommittedState(a, kSlot, c);
    out += a.Hex() + " exist=" + std::to_string(s.Exist(a)) + " bal=" + s.GetBalance(a).Dec() +
           " nonce=" + std::to_string(s.GetNonce(a)) +
           " code=" + std::to_string(s.GetCodeSize(a)) + " hash=" + s.GetCodeHash(a).Hex() +
           " slot=" + v.Dec() + " committed=" + c.Dec() +
           " tslot=" + s.GetTransientState(a, kSlot).Dec() +
           " warm=" + std::to_string(s.AddressInAccessList(a)) +
           " warmslot=" + std::to_string(s.SlotInAccessList(a, kSlot)) +
           " sd=" + std::to_string(s.HasSelfdestructed(a)) + "\n";
  }
  out += "refund=" + std::to_string(s.GetRefund()) + " logs=" + std::to_string(s.Logs().size());
  return out;
}

void seed(MemoryState& s) {
  const std::vector<std::uint8_t> code{0x60, 0x00};
  // Put writes no journal entry, so a test starts at journal length 0. Balance, nonce, code and
  // slot are all non-zero, so a value wrongly reset to its default would be noticed.
  s.Put(kA, u256::Int(100), 5, code, {{kSlot, u256::Int(7)}});
}

struct ChangeCase {
  const char* name;
  std::function<void(MemoryState&)> apply;
};

TEST(MemoryStateTest, RevertUndoesEachKindOfChange) {
  const std::vector<std::uint8_t> newCode{0x01, 0x02, 0x03};
  // Each case must alter something observe prints. A zero credit to an existing empty account
  // would not, so touches are covered by the finalize tests instead.
  const ChangeCase cases[] = {
      {"AddBalance", [](MemoryState& s) { s.AddBalance(kA, u256::Int(5)); }},
      {"AddBalanceNewAccount", [](MemoryState& s) { s.AddBalance(kB, u256::Int(5)); }},
      {"SubBalance", [](MemoryState& s) { s.SubBalance(kA, u256::Int(5)); }},
      {"SetNonce", [](MemoryState& s) { s.SetNonce(kA, 9); }},
      {"SetCode", [&](MemoryState& s) { s.SetCode(kA, newCode); }},
      {"SetState", [](MemoryState& s) { s.SetState(kA, kSlot, u256::Int(8)); }},
      {"SetStateNewAccount", [](MemoryState& s) { s.SetState(kB, kSlot, u256::Int(8)); }},
      {"SetTransientState", [](MemoryState& s) { s.SetTransientState(kA, kSlot, u256::Int(3)); }},
      {"AddAddressToAccessList", [](MemoryState& s) { s.AddAddressToAccessList(kB); }},
      {"AddSlotToAccessList", [](MemoryState& s) { s.AddSlotToAccessList(kA, kSlot); }},
      {"AddRefund", [](MemoryState& s) { s.AddRefund(4800); }},
      {"SubRefund", [](MemoryState& s) { s.AddRefund(10); s.SubRefund(4); }},
      {"AddLog", [](MemoryState& s) { s.AddLog({.Address = kA}); }},
      {"Selfdestruct", [](MemoryState& s) { s.Selfdestruct(kA); }},
      {"CreateAccountOverExisting", [](MemoryState& s) { s.CreateAccount(kA, true); }},
      {"CreateAccountNew", [](MemoryState& s) { s.CreateAccount(kB, false); }},
      {"Selfdestruct6780AfterCreate",
       [](MemoryState& s) {
         // Only an account created as a contract in the same transaction is marked, so the
         // creation has to come first for the last call to have an effect.
         s.CreateAccount(kB, true);
         s.AddBalance(kB, u256::Int(1));
         s.Selfdestruct6780(kB);
       }},
      {"Many",
       [&](MemoryState& s) {
         s.AddBalance(kA, u256::Int(1));
         s.SetState(kA, kSlot, u256::Int(0));
         s.SetCode(kB, newCode);
         // Two writes to one slot show that undo runs newest first: 2 goes back to 1, then 1 to 0,
         // and then the account created by SetCode is erased.
         s.SetState(kB, kSlot, u256::Int(1));
         s.SetState(kB, kSlot, u256::Int(2));
         s.AddLog({.Address = kB});
       }},
  };
  for (const ChangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryState s;
    seed(s);
    const std::string before = observe(s);
    const int snap = s.Snapshot();
    c.apply(s);
    // Without this check, a case that changed nothing would pass the comparison after the revert.
    EXPECT_NE(observe(s), before) << "the change is visible";
    s.RevertToSnapshot(snap);
    EXPECT_EQ(observe(s), before);
    // The snapshot was taken at length 0, so a complete revert empties the journal.
    EXPECT_EQ(s.JournalLength(), 0u);
  }
}

TEST(MemoryStateTest, NestedSnapshotsRevertInnerThenOuter) {
  MemoryState s;
  seed(s);
  const int outer = s.Snapshot();
  s.SetState(kA, kSlot, u256::Int(1));
  const std::string afterOuter = observe(s);
  const int inner = s.Snapshot();
  s.SetState(kA, kSlot, u256::Int(2));
  s.AddBalance(kB, u256::Int(3));
  s.RevertToSnapshot(inner);
  // The inner revert undoes the credit and the creation of kB as well, while the slot keeps the 1
  // written before the inner snapshot.
  EXPECT_EQ(observe(s), afterOuter);
  s.SetState(kA, kSlot2, u256::Int(4));
  s.RevertToSnapshot(outer);
  u256::Int v;
  s.GetState(kA, kSlot, v);
  // The outer revert takes back kSlot2 and then the write of 1, which brings back the seeded 7.
  EXPECT_EQ(v, u256::Int(7));
  s.GetState(kA, kSlot2, v);
  EXPECT_TRUE(v.IsZero());
  // Reverting to the outer snapshot dropped the inner one: reverting to it again changes nothing.
  s.SetState(kA, kSlot, u256::Int(9));
  s.RevertToSnapshot(inner);
  s.GetState(kA, kSlot, v);
  EXPECT_EQ(v, u256::Int(9));
}

TEST(MemoryStateTest, CommittedStateIsTheValueAtTransactionStart) {
  MemoryState s;
  seed(s);
  s.SetState(kA, kSlot, u256::Int(8));
  u256::Int c;
  s.GetCommittedState(kA, kSlot, c);
  // The write of 8 reaches the current value only; the committed one stays at 7 until FinalizeTx
  // copies the storage over.
  EXPECT_EQ(c, u256::Int(7));
  s.FinalizeTx(true);
  s.GetCommittedState(kA, kSlot, c);
  EXPECT_EQ(c, u256::Int(8));
}

TEST(MemoryStateTest, ContractCreationOverAnAccountKeepsOnlyItsBalance) {
  MemoryState s;
  seed(s);
  s.CreateAccount(kA, true);
  EXPECT_EQ(s.GetBalance(kA), u256::Int(100));
  EXPECT_EQ(s.GetNonce(kA), 0u);
  EXPECT_EQ(s.GetCodeHash(kA), core::state::emptyCodeKeccakHash());
  u256::Int v, c;
  s.GetState(kA, kSlot, v);
  s.GetCommittedState(kA, kSlot, c);
  EXPECT_TRUE(v.IsZero());
  // The committed values are dropped together with the storage, so the seeded 7 is not visible as
  // an original value of the new contract.
  EXPECT_TRUE(c.IsZero());
}

TEST(MemoryStateTest, CodeHashOfMissingAndEmptyAccounts) {
  MemoryState s;
  // A missing account has the all-zero hash, while one that exists without code has the hash of
  // empty input. Exist and Empty draw the same line: the new account is there and still counts as
  // empty.
  EXPECT_EQ(s.GetCodeHash(kB), common::Hash());
  s.CreateAccount(kB, false);
  EXPECT_EQ(s.GetCodeHash(kB), crypto::Keccak256Hash(std::vector<std::uint8_t>{}));
  EXPECT_TRUE(s.Empty(kB));
  EXPECT_TRUE(s.Exist(kB));
}

TEST(MemoryStateTest, CodeOutlivesItsReplacement) {
  MemoryState s;
  seed(s);
  const std::span<const std::uint8_t> running = s.GetCode(kA);
  const int snap = s.Snapshot();
  s.SetCode(kA, std::vector<std::uint8_t>{0xfe});
  EXPECT_EQ(running[0], 0x60);  // still readable: the journal keeps the old buffer
  s.RevertToSnapshot(snap);
  // Equal pointers show that the revert gave back the original buffer and not an equal copy.
  EXPECT_EQ(s.GetCode(kA).data(), running.data());
}

TEST(MemoryStateTest, AccessListAnswersColdOnce) {
  MemoryState s;
  EXPECT_TRUE(s.AddAddressToAccessList(kA));
  EXPECT_FALSE(s.AddAddressToAccessList(kA));
  // The pair says whether the address and the slot were new. Adding a slot also warms its address,
  // so the third call finds only the slot new.
  EXPECT_EQ(s.AddSlotToAccessList(kB, kSlot), std::make_pair(true, true));
  EXPECT_EQ(s.AddSlotToAccessList(kB, kSlot), std::make_pair(false, false));
  EXPECT_EQ(s.AddSlotToAccessList(kB, kSlot2), std::make_pair(false, true));
}

TEST(MemoryStateTest, PrepareWarmsTheTransactionsAddresses) {
  MemoryState s;
  chain::Rules rules;
  rules.IsBerlin = rules.IsShanghai = true;
  const common::Address coinbase = common::HexToAddress("0xcc");
  const common::Address pre[] = {common::HexToAddress("0x01")};
  s.AddAddressToAccessList(kB);
  s.SetTransientState(kA, kSlot, u256::Int(1));
  // The null destination is skipped. The transient value set above must be gone afterwards,
  // although it was never reverted.
  s.Prepare(rules, kA, coinbase, nullptr, pre, {{.Address = kB, .StorageKeys = {kSlot}}});
  EXPECT_TRUE(s.AddressInAccessList(kA));
  EXPECT_TRUE(s.AddressInAccessList(coinbase));
  EXPECT_TRUE(s.AddressInAccessList(pre[0]));
  EXPECT_TRUE(s.SlotInAccessList(kB, kSlot));
  EXPECT_TRUE(s.GetTransientState(kA, kSlot).IsZero());
  // Warming belongs to the transaction's start: a revert inside it keeps it.
  const int snap = s.Snapshot();
  s.RevertToSnapshot(snap);
  EXPECT_TRUE(s.AddressInAccessList(kA));
}

TEST(MemoryStateTest, FinalizeDeletesSelfdestructedAndTouchedEmptyAccounts) {
  const common::Address untouchedEmpty = common::HexToAddress("0xee");
  const common::Address ripemd = core::state::ripemdPrecompileAddress();
  for (const bool deleteEmpty : {false, true}) {
    SCOPED_TRACE(deleteEmpty);
    MemoryState s;
    seed(s);
    // These three accounts start out equally empty and differ only in whether they are touched, so
    // the results below depend on the touch alone.
    s.Put(kB, u256::Int(), 0, {}, {});
    s.Put(untouchedEmpty, u256::Int(), 0, {}, {});
    s.Put(ripemd, u256::Int(), 0, {}, {});
    s.AddBalance(kB, u256::Int());  // a zero credit touches the empty account
    const int snap = s.Snapshot();
    s.AddBalance(ripemd, u256::Int());
    s.RevertToSnapshot(snap);  // the RIPEMD-160 touch survives the revert
    // kA still has its nonce and code, so only the self-destruct mark can cause its deletion, with
    // either value of deleteEmpty.
    s.Selfdestruct(kA);
    s.FinalizeTx(deleteEmpty);
    EXPECT_FALSE(s.Exist(kA));
    EXPECT_EQ(s.Exist(kB), !deleteEmpty);
    EXPECT_EQ(s.Exist(ripemd), !deleteEmpty);
    EXPECT_TRUE(s.Exist(untouchedEmpty));
  }
}

TEST(MemoryStateTest, RevertedTouchDoesNotDelete) {
  MemoryState s;
  s.Put(kB, u256::Int(), 0, {}, {});
  const int snap = s.Snapshot();
  s.AddBalance(kB, u256::Int());
  s.RevertToSnapshot(snap);
  s.FinalizeTx(true);
  // Being empty is not enough: the revert removed the touch from the journal, so kB is no
  // candidate. Only the RIPEMD-160 account is treated differently.
  EXPECT_TRUE(s.Exist(kB));
}

TEST(MemoryStateTest, FinalizeClearsTheTransactionsScope) {
  MemoryState s;
  seed(s);
  s.AddRefund(10);
  s.AddLog({.Address = kA});
  s.AddAddressToAccessList(kA);
  s.SetTransientState(kA, kSlot, u256::Int(1));
  s.CreateAccount(kB, true);
  // The nonce keeps kB from being empty. Otherwise FinalizeTx(true) would delete it as a newly
  // created empty account, and Find below would return null.
  s.SetNonce(kB, 1);
  s.FinalizeTx(true);
  EXPECT_EQ(s.GetRefund(), 0u);
  EXPECT_TRUE(s.Logs().empty());
  EXPECT_FALSE(s.AddressInAccessList(kA));
  EXPECT_TRUE(s.GetTransientState(kA, kSlot).IsZero());
  EXPECT_FALSE(s.Find(kB)->created);
  // An account created earlier is not self-destructed by the Cancun rule.
  s.Selfdestruct6780(kB);
  EXPECT_FALSE(s.HasSelfdestructed(kB));
}

TEST(MemoryStateTest, StateRootOfEmptyStateAndLogsHashOfNoLogs) {
  MemoryState s;
  // An empty state and an empty log list still have fixed, non-zero hashes, so the expected values
  // are written out in full.
  EXPECT_EQ(StateRoot(s).Hex(),
            "0x56e81f171bcc55a6ff8345e692c0f86e5b48e01b996cadc001622fb5e363b421");
  EXPECT_EQ(LogsHash({}).Hex(),
            "0x1dcc4de8dec75d7aab85b567b6ccd41ad312451b948a7413f0a142fd40d49347");
}

}  // namespace
}  // namespace ostrim::vm::testing
