/*
 * Turns tracer hook calls into data a test can inspect afterwards. Each Capture method appends one
 * TraceEvent to the public events vector, so the order of the vector is the order in which the
 * hooks fired, and Hooks() reduces it to the names. Fields that a hook does not supply keep the
 * defaults of TraceEvent, so a reader has to look at hook before giving a field a meaning. Nothing
 * here clears events, so a tracer used for a second run appends to the first run's record.
 */
#include "recording_tracer.h"

namespace ostrim::vm::testing {

namespace {

// A span only views the caller's bytes while the event outlives the hook call, so the bytes move
// into a vector of their own.
std::vector<std::uint8_t> copy(std::span<const std::uint8_t> b) { return {b.begin(), b.end()}; }
// Null becomes nullopt and not zero, so a hook called without a value stays distinct from one that
// passed 0.
std::optional<u256::Int> copy(const u256::Int* v) {
  return v == nullptr ? std::nullopt : std::optional<u256::Int>(*v);
}

}  // namespace

std::vector<std::string> RecordingTracer::Hooks() const {
  std::vector<std::string> out;
  for (const TraceEvent& e : events) out.push_back(e.hook);
  return out;
}

void RecordingTracer::CaptureTxStart(std::uint64_t gasLimit) {
  events.push_back({.hook = "CaptureTxStart", .gas = gasLimit});
}

void RecordingTracer::CaptureTxEnd(std::uint64_t restGas) {
  events.push_back({.hook = "CaptureTxEnd", .gas = restGas});
}

void RecordingTracer::CaptureStart(EVM*, const common::Address& from, const common::Address& to,
                                   bool precompile, bool create,
                                   std::span<const std::uint8_t> input, std::uint64_t gas,
                                   const u256::Int* value, std::span<const std::uint8_t> code) {
  // Designated initializers must follow the declaration order of TraceEvent. There is no opcode
  // parameter here, so op stays STOP.
  events.push_back({.hook = "CaptureStart", .from = from, .to = to, .precompile = precompile,
                    .create = create, .input = copy(input), .gas = gas, .value = copy(value),
                    .code = copy(code)});
}

void RecordingTracer::CaptureEnd(std::span<const std::uint8_t> output, std::uint64_t usedGas,
                                 const Error& err) {
  events.push_back({.hook = "CaptureEnd", .input = copy(output), .gas = usedGas, .err = err});
}

void RecordingTracer::CaptureEnter(OpCode typ, const common::Address& from,
                                   const common::Address& to, bool precompile, bool create,
                                   std::span<const std::uint8_t> input, std::uint64_t gas,
                                   const u256::Int* value, std::span<const std::uint8_t> code) {
  events.push_back({.hook = "CaptureEnter", .op = typ, .from = from, .to = to,
                    .precompile = precompile, .create = create, .input = copy(input), .gas = gas,
                    .value = copy(value), .code = copy(code)});
}

void RecordingTracer::CaptureExit(std::span<const std::uint8_t> output, std::uint64_t usedGas,
                                  const Error& err) {
  events.push_back({.hook = "CaptureExit", .input = copy(output), .gas = usedGas, .err = err});
}

// The unnamed parameters (pc, cost, scope and return data) are not recorded; depth is what tells
// the frames apart.
void RecordingTracer::CaptureState(std::uint64_t, OpCode op, std::uint64_t gas, std::uint64_t,
                                   ScopeContext*, std::span<const std::uint8_t>, int depth,
                                   const Error& err) {
  events.push_back({.hook = "CaptureState", .op = op, .gas = gas, .err = err, .depth = depth});
}

void RecordingTracer::CaptureFault(std::uint64_t, OpCode op, std::uint64_t gas, std::uint64_t,
                                   ScopeContext*, int depth, const Error& err) {
  events.push_back({.hook = "CaptureFault", .op = op, .gas = gas, .err = err, .depth = depth});
}

}  // namespace ostrim::vm::testing
