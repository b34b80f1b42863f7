#pragma once
// One frame's code object, and the analysis that tells a real JUMPDEST from a 0x5b byte inside
// PUSH data: a bitmap of the code, made once per code hash for all frames of one top-level call.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "common/address.h"
#include "common/hash.h"
#include "common/u256/int.h"
#include "core/vm/evm.h"
#include "core/vm/jumpdests.h"
#include "core/vm/opcodes.h"

namespace ostrim::vm {

// The bitmap of code.
Bitvec codeBitmap(std::span<const std::uint8_t> code);

// Whether the bitmap marks position as an instruction rather than PUSH data.
inline bool isCodeFromAnalysis(const Bitvec& bits, std::uint64_t pos) {
  return (bits[pos / 64] & (std::uint64_t{1} << (pos % 64))) == 0;
}

// Init code of a creation with its hash, computed on first request.
struct codeAndHash {
  std::span<const std::uint8_t> code;
  common::Hash hash;

  const common::Hash& Hash();
};

class Contract final : public ContractRef {
 public:
  // The caller's jump-destination cache is shared when the caller is a Contract; otherwise this
  // frame starts the given one, or a new one when none is given.
  Contract(const ContractRef& caller, const common::Address& addr, const u256::Int& value,
           std::uint64_t gas, bool skipAnalysis,
           const std::shared_ptr<JumpDestCache>& topLevelCache = nullptr);

  common::Address Address() const override { return self; }
  const common::Address& Caller() const { return CallerAddress; }
  const u256::Int& Value() const { return value; }
  const ContractRef& CallerRef() const { return *caller; }

  // Turns this frame into a delegate of its caller, which must be a Contract: caller address and
  // value are the parent's.
  Contract& AsDelegate();

  OpCode GetOp(std::uint64_t n) const {
    return n < Code.size() ? static_cast<OpCode>(Code[n]) : OpCode::STOP;
  }

  bool UseGas(std::uint64_t gas) {
    if (Gas < gas) return false;
    Gas -= gas;
    return true;
  }

  // The code must outlive the frame.
  void SetCallCode(const std::optional<common::Address>& addr, const common::Hash& hash,
                   std::span<const std::uint8_t> code);
  void SetCodeOptionalHash(const std::optional<common::Address>& addr, const codeAndHash& ch);

  struct JumpCheck {
    bool valid;
    bool usedBitmap;
  };
  // Whether dest is a JUMPDEST instruction, and whether the bitmap was consulted to say so.
  JumpCheck validJumpdest(const u256::Int& dest) {
    if (!dest.IsUint64()) return {false, false};
    const std::uint64_t udest = dest.Uint64();
    if (udest >= Code.size()) return {false, false};
    if (static_cast<OpCode>(Code[udest]) != OpCode::JUMPDEST) return {false, false};
    if (skipAnalysis) return {true, false};
    return {isCode(udest), true};
  }
  bool isCode(std::uint64_t pos) {
    if (analysis == nullptr) analyse();
    return isCodeFromAnalysis(*analysis, pos);
  }

  common::Address CallerAddress;
  const ContractRef* caller;
  common::Address self;
  std::shared_ptr<JumpDestCache> jumpdests;
  // The bitmap of this frame's code once made: in the shared cache, or analysisOwn for code
  // without a hash.
  const Bitvec* analysis = nullptr;
  bool skipAnalysis;

  std::span<const std::uint8_t> Code;
  common::Hash CodeHash;
  std::optional<common::Address> CodeAddr;
  std::span<const std::uint8_t> Input;
  std::uint64_t Gas;
  u256::Int value;

 private:
  // Finds or makes the bitmap of the code, once per frame.
  void analyse();

  Bitvec analysisOwn_;
};

}  // namespace ostrim::vm
