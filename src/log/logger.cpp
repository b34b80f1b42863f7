/*
 * Implements the logger as a fixed context plus a shared handler cell that can be swapped. Each
 * call joins the fixed context with its own values in a new vector and hands a fresh record to the
 * cell, so handlers can rewrite the record without touching the logger. Errors from the handler
 * are ignored.
 */
#include "log/logger.h"

#include "log/record.h"
#include "log/swap_handler.h"

namespace ostrim::log {
namespace {

class LoggerImpl final : public Logger {
 public:
  LoggerImpl(std::vector<Value> ctx, HandlerPtr h)
      : ctx_(std::move(ctx)), h_(std::make_shared<SwapHandler>(std::move(h))) {}

  HandlerPtr GetHandler() const override { return h_->Get(); }
  void SetHandler(HandlerPtr h) override { h_->Swap(std::move(h)); }

  bool enabled(Lvl lvl) const override { return h_->enabled(lvl); }

  void writeValues(Lvl lvl, const Message& msg, std::span<Value> ctx) const override {
    Record r;
    r.time = Time::Now();
    r.lvl = lvl;
    r.msg = msg.text;
    r.ctx = newContext(ctx_, ctx);
    r.call = msg.call;
    (void)h_->Log(r);
  }

  std::shared_ptr<Logger> newChild(std::span<Value> ctx) const override {
    // The child's cell holds this logger's cell itself, so the child follows later SetHandler
    // calls on this logger until it sets a handler of its own.
    return std::make_shared<LoggerImpl>(newContext(ctx_, ctx), h_);
  }

 private:
  std::vector<Value> ctx_;
  std::shared_ptr<SwapHandler> h_;
};

}  // namespace

std::vector<Value> newContext(std::span<const Value> prefix, std::span<Value> values) {
  std::vector<Value> out;
  if (values.size() == 1 && values[0].kind() == Value::Kind::Ctx) {
    const Ctx& m = values[0].ctx();
    out.reserve(prefix.size() + 2 * m.size());
    out.assign(prefix.begin(), prefix.end());
    for (const auto& [k, v] : m) {
      out.emplace_back(k);
      out.push_back(v);
    }
    return out;
  }
  const bool odd = values.size() % 2 != 0;
  // An odd count gains three entries, which makes the total even again: "a", 1, "b" becomes "a",
  // 1, "b", null, then the error key and its text. Logger contexts are themselves built here, so
  // the prefix is already even and only the new values need the check.
  out.reserve(prefix.size() + values.size() + (odd ? 3 : 0));
  out.assign(prefix.begin(), prefix.end());
  for (Value& v : values) out.push_back(std::move(v));
  if (odd) {
    out.emplace_back(nullptr);
    out.emplace_back(kErrorKey);
    out.emplace_back("Normalized odd number of arguments by adding nil");
  }
  return out;
}

LoggerPtr NewLogger(HandlerPtr h, std::span<Value> ctx) {
  return std::make_shared<LoggerImpl>(newContext({}, ctx), std::move(h));
}

}  // namespace ostrim::log
