#pragma once
// The tracer hooks of an EVM run.

#include <cstdint>
#include <span>

#include "base/error.h"
#include "common/address.h"
#include "common/u256/int.h"
#include "core/vm/opcodes.h"

namespace ostrim::vm {

class EVM;
struct ScopeContext;

// A tracer. The EVM calls the start, enter, end and exit hooks only while its Config's Debug is
// set; value is absent where a frame carries none (STATICCALL).
class EVMLogger {
 public:
  virtual ~EVMLogger() = default;

  virtual void CaptureTxStart(std::uint64_t gasLimit) = 0;
  virtual void CaptureTxEnd(std::uint64_t restGas) = 0;
  // The outermost frame starts.
  virtual void CaptureStart(EVM* env, const common::Address& from, const common::Address& to,
                            bool precompile, bool create, std::span<const std::uint8_t> input,
                            std::uint64_t gas, const u256::Int* value,
                            std::span<const std::uint8_t> code) = 0;
  // The outermost frame ends.
  virtual void CaptureEnd(std::span<const std::uint8_t> output, std::uint64_t usedGas,
                          const Error& err) = 0;
  // A nested frame starts.
  virtual void CaptureEnter(OpCode typ, const common::Address& from, const common::Address& to,
                            bool precompile, bool create, std::span<const std::uint8_t> input,
                            std::uint64_t gas, const u256::Int* value,
                            std::span<const std::uint8_t> code) = 0;
  // A nested frame ends.
  virtual void CaptureExit(std::span<const std::uint8_t> output, std::uint64_t usedGas,
                           const Error& err) = 0;
  virtual void CaptureState(std::uint64_t pc, OpCode op, std::uint64_t gas, std::uint64_t cost,
                            ScopeContext* scope, std::span<const std::uint8_t> rData, int depth,
                            const Error& err) = 0;
  virtual void CaptureFault(std::uint64_t pc, OpCode op, std::uint64_t gas, std::uint64_t cost,
                            ScopeContext* scope, int depth, const Error& err) = 0;
};

}  // namespace ostrim::vm
