#include "core/vm/contract.h"

#include <bit>
#include <cstring>

#include "base/fatal.h"
#include "crypto/keccak.h"

namespace ostrim::vm {

namespace {
// Marks the n bytes from pos as PUSH data (n at most 32, so at most two words).
inline void markData(Bitvec& bits, std::uint64_t pos, unsigned n) {
  const std::uint64_t x = (std::uint64_t{1} << n) - 1;
  const unsigned shift = pos % 64;
  bits[pos / 64] |= x << shift;
  if (shift + n > 64) bits[pos / 64 + 1] |= x >> (64 - shift);
}

// Bit 8i+7 set for byte i (the least significant first) of w that is a PUSH1..PUSH32 opcode,
// exact up to the lowest such byte: the bytes 0x60..0x7f are those whose top three bits are
// 011, which the XOR turns into bytes below 0x20.
inline std::uint64_t pushBytes(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  const std::uint64_t x = w ^ (kOnes * 0x60);
  return (x - kOnes * 0x20) & ~x & (kOnes * 0x80);
}
}  // namespace

// The walk is a chain: where the next instruction starts depends on the byte just read. PUSH1
// and PUSH2, most of the pushes of compiled code, get branches of their own with a constant
// step, so that the processor predicts the next position instead of waiting for each load.
Bitvec codeBitmap(std::span<const std::uint8_t> code) {
  Bitvec bits((code.size() + 95) / 64);
  const std::uint8_t* const p = code.data();
  const std::uint64_t size = code.size();
  std::uint64_t pc = 0;
  while (pc < size) {
    // Eight instructions at a time while none of them is a PUSH.
    if constexpr (std::endian::native == std::endian::little) {
      if (size - pc >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p + pc, 8);
        const std::uint64_t pushes = pushBytes(w);
        if (pushes == 0) {
          pc += 8;
          continue;
        }
        pc += static_cast<unsigned>(std::countr_zero(pushes)) / 8;
      }
    }
    const std::uint8_t op = p[pc++];
    if (op < static_cast<std::uint8_t>(OpCode::PUSH1) ||
        op > static_cast<std::uint8_t>(OpCode::PUSH32)) {
      continue;
    }
    if (op == static_cast<std::uint8_t>(OpCode::PUSH1)) {
      bits[pc / 64] |= std::uint64_t{1} << (pc % 64);
      pc += 1;
    } else if (op == static_cast<std::uint8_t>(OpCode::PUSH2)) {
      markData(bits, pc, 2);
      pc += 2;
    } else {
      const unsigned n = op - 0x5f;
      markData(bits, pc, n);
      pc += n;
    }
  }
  return bits;
}

const common::Hash& codeAndHash::Hash() {
  if (hash == common::Hash()) hash = crypto::Keccak256Hash(code);
  return hash;
}

Contract::Contract(const ContractRef& callerRef, const common::Address& addr,
                   const u256::Int& val, std::uint64_t gas, bool skip,
                   const std::shared_ptr<JumpDestCache>& topLevelCache)
    : CallerAddress(callerRef.Address()),
      caller(&callerRef),
      self(addr),
      skipAnalysis(skip),
      Gas(gas),
      value(val) {
  if (const auto* parent = dynamic_cast<const Contract*>(&callerRef)) {
    jumpdests = parent->jumpdests;
  } else if (topLevelCache != nullptr) {
    jumpdests = topLevelCache;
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
