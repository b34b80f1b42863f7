#pragma once
// Test tooling: an EVMLogger that records every hook call in order.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/vm/logger.h"

namespace ostrim::vm::testing {

struct TraceEvent {
  std::string hook{};  // "CaptureStart", "CaptureEnter", ...
  OpCode op = OpCode::STOP;
  common::Address from{};
  common::Address to{};
  bool precompile = false;
  bool create = false;
  std::vector<std::uint8_t> input{};  // input of a start or enter; output of an end or exit
  std::uint64_t gas = 0;            // gas of a start or enter; gas used of an end or exit
  std::optional<u256::Int> value{};
  std::vector<std::uint8_t> code{};
  Error err{};
  int depth = 0;
};

class RecordingTracer final : public EVMLogger {
 public:
  std::vector<TraceEvent> events;

  // The hook names in order, for compact assertions.
  std::vector<std::string> Hooks() const;

  void CaptureTxStart(std::uint64_t gasLimit) override;
  void CaptureTxEnd(std::uint64_t restGas) override;
  void CaptureStart(EVM* env, const common::Address& from, const common::Address& to,
                    bool precompile, bool create, std::span<const std::uint8_t> input,
                    std::uint64_t gas, const u256::Int* value,
                    std::span<const std::uint8_t> code) override;
  void CaptureEnd(std::span<const std::uint8_t> output, std::uint64_t usedGas,
                  const Error& err) override;
  void CaptureEnter(OpCode typ, const common::Address& from, const common::Address& to,
                    bool precompile, bool create, std::span<const std::uint8_t> input,
                    std::uint64_t gas, const u256::Int* value,
                    std::span<const std::uint8_t> code) override;
  void CaptureExit(std::span<const std::uint8_t> output, std::uint64_t usedGas,
                   const Error& err) override;
  void CaptureState(std::uint64_t pc, OpCode op, std::uint64_t gas, std::uint64_t cost,
                    ScopeContext* scope, std::span<const std::uint8_t> rData, int depth,
                    const Error& err) override;
  void CaptureFault(std::uint64_t pc, OpCode op, std::uint64_t gas, std::uint64_t cost,
                    ScopeContext* scope, int depth, const Error& err) override;
};

}  // namespace ostrim::vm::testing
