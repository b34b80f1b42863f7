#include "core/vm/contract.h"

#include "base/fatal.h"
#include "crypto/keccak.h"

namespace ostrim::vm {

Bitvec codeBitmap(std::span<const std::uint8_t> code) {
  Bitvec bits((code.size() + 95) / 64);
  std::uint64_t pc = 0;
  while (pc < code.size()) {
    const std::uint8_t op = code[pc++];
    if (op < static_cast<std::uint8_t>(OpCode::PUSH1) ||
        op > static_cast<std::uint8_t>(OpCode::PUSH32)) {
      continue;
    }
    const unsigned n = op - 0x5f;
    const std::uint64_t x = (std::uint64_t{1} << n) - 1;
    const unsigned shift = pc % 64;
    bits[pc / 64] |= x << shift;
    if (shift > 32) bits[pc / 64 + 1] |= x >> (64 - shift);
    pc += n;
  }
  return bits;
}

const common::Hash& codeAndHash::Hash() {
  if (hash == common::Hash()) hash = crypto::Keccak256Hash(code);
  return hash;
}

Contract::Contract(const ContractRef& callerRef, const common::Address& addr,
                   const u256::Int& val, std::uint64_t gas, bool skip)
    : CallerAddress(callerRef.Address()),
      caller(&callerRef),
      self(addr),
      skipAnalysis(skip),
      Gas(gas),
      value(val) {
  if (const auto* parent = dynamic_cast<const Contract*>(&callerRef)) {
    jumpdests = parent->jumpdests;
  } else {
    jumpdests = std::make_shared<JumpDestCache>();
  }
}

Contract& Contract::AsDelegate() {
  const auto* parent = dynamic_cast<const Contract*>(caller);
  if (parent == nullptr) fatal("vm: a delegate frame's caller is not a contract");
  CallerAddress = parent->CallerAddress;
  value = parent->value;
  return *this;
}

void Contract::SetCallCode(const std::optional<common::Address>& addr, const common::Hash& hash,
                           std::span<const std::uint8_t> code) {
  Code = code;
  CodeHash = hash;
  CodeAddr = addr;
  analysis = nullptr;
}

void Contract::SetCodeOptionalHash(const std::optional<common::Address>& addr,
                                   const codeAndHash& ch) {
  Code = ch.code;
  CodeHash = ch.hash;
  CodeAddr = addr;
  analysis = nullptr;
}

Contract::JumpCheck Contract::validJumpdest(const u256::Int& dest) {
  if (!dest.IsUint64()) return {false, false};
  const std::uint64_t udest = dest.Uint64();
  if (udest >= Code.size()) return {false, false};
  if (static_cast<OpCode>(Code[udest]) != OpCode::JUMPDEST) return {false, false};
  if (skipAnalysis) return {true, false};
  return {isCode(udest), true};
}

bool Contract::isCode(std::uint64_t pos) {
  if (CodeHash == common::Hash()) {
    // Init code has no hash to share its bitmap under.
    if (analysis == nullptr) {
      analysisOwn_ = codeBitmap(Code);
      analysis = &analysisOwn_;
    }
    return isCodeFromAnalysis(*analysis, pos);
  }
  auto it = jumpdests->find(CodeHash);
  if (it == jumpdests->end()) it = jumpdests->emplace(CodeHash, codeBitmap(Code)).first;
  analysis = &it->second;
  return isCodeFromAnalysis(*analysis, pos);
}

}  // namespace ostrim::vm
