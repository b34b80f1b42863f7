#include "core/vm/contract.h"

#include "base/fatal.h"
#include "crypto/keccak.h"

namespace ostrim::vm {

Bitvec codeBitmap(std::span<const std::uint8_t> code) {
  Bitvec bits((code.size() + 95) / 64);
  const std::uint8_t* const p = code.data();
  const std::uint64_t size = code.size();
  std::uint64_t pc = 0;
  while (pc < size) {
    if (size - pc >= 8) {
      // Eight bytes at once: a byte is a PUSH when its top three bits are 011, so the masked
      // and flipped byte is zero; the lowest flagged byte of the zero-byte test is exact.
      std::uint64_t chunk;
      std::memcpy(&chunk, p + pc, 8);
      const std::uint64_t t = (chunk & 0xe0e0e0e0e0e0e0e0ULL) ^ 0x6060606060606060ULL;
      const std::uint64_t zero = (t - 0x0101010101010101ULL) & ~t & 0x8080808080808080ULL;
      if (zero == 0) {
        pc += 8;
        continue;
      }
      pc += static_cast<unsigned>(__builtin_ctzll(zero)) / 8;
    }
    const std::uint8_t op = p[pc++];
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

// Bitmaps never change once made, so a frame finds its code's bitmap once, not on every jump.
void Contract::analyse() {
  if (CodeHash == common::Hash()) {
    // Init code has no hash to share its bitmap under.
    analysisOwn_ = codeBitmap(Code);
    analysis = &analysisOwn_;
    return;
  }
  auto it = jumpdests->find(CodeHash);
  if (it == jumpdests->end()) it = jumpdests->emplace(CodeHash, codeBitmap(Code)).first;
  analysis = &it->second;
}

}  // namespace ostrim::vm
