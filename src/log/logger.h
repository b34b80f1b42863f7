#pragma once
// The structured logger: a message at one of six levels with alternating key/value context.

#include <array>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <string_view>

#include "log/handler.h"
#include "log/lvl.h"
#include "log/value.h"

namespace ostrim::log {

// A log message together with the place it was logged from (taken where the message converts,
// i.e. at the caller of the logging method).
struct Message {
  Message(const char* text, std::source_location call = std::source_location::current())
      : text(text ? text : ""), call(call) {}
  Message(std::string_view text, std::source_location call = std::source_location::current())
      : text(text), call(call) {}
  Message(const std::string& text, std::source_location call = std::source_location::current())
      : text(text), call(call) {}

  std::string_view text;
  std::source_location call;
};

class Logger {
 public:
  virtual ~Logger() = default;

  // Level 0. Returns normally: logging never ends the process.
  template <class... A>
  void Crit(Message msg, const A&... ctx) { write(LvlCrit, msg, ctx...); }
  template <class... A>
  void Debug(Message msg, const A&... ctx) { write(LvlDebug, msg, ctx...); }
  template <class... A>
  void Error(Message msg, const A&... ctx) { write(LvlError, msg, ctx...); }
  virtual HandlerPtr GetHandler() const = 0;
  template <class... A>
  void Info(Message msg, const A&... ctx) { write(LvlInfo, msg, ctx...); }
  template <class... A>
  void Log(Lvl lvl, Message msg, const A&... ctx) { write(lvl, msg, ctx...); }
  // A child whose context is this logger's followed by ctx, and whose handler forwards to
  // whatever handler this logger holds at the time of each record (until the child sets its own).
  template <class... A>
  std::shared_ptr<Logger> New(const A&... ctx) const {
    std::array<Value, sizeof...(A)> values{Value(ctx)...};
    return newChild(values);
  }
  virtual void SetHandler(HandlerPtr h) = 0;
  template <class... A>
  void Trace(Message msg, const A&... ctx) { write(LvlTrace, msg, ctx...); }
  template <class... A>
  void Warn(Message msg, const A&... ctx) { write(LvlWarn, msg, ctx...); }

  // The untyped core of the methods above. writeValues may move from ctx.
  virtual bool enabled(Lvl lvl) const = 0;
  virtual void writeValues(Lvl lvl, const Message& msg, std::span<Value> ctx) const = 0;
  virtual std::shared_ptr<Logger> newChild(std::span<Value> ctx) const = 0;

  // Builds the record and hands it to the handler; nothing at all when the handler chain is
  // known to drop records of this level.
  template <class... A>
  void write(Lvl lvl, const Message& msg, const A&... ctx) const {
    if (!enabled(lvl)) return;
    std::array<Value, sizeof...(A)> values{Value(ctx)...};
    writeValues(lvl, msg, values);
  }
};
using LoggerPtr = std::shared_ptr<Logger>;

// A logger with the given fixed context and a fresh handler cell holding h.
LoggerPtr NewLogger(HandlerPtr h, std::span<Value> ctx = {});

// The record context: prefix followed by the normalised values (a lone Ctx becomes its pairs; an
// odd count gets a null value and the pair "LOG_ERROR" = "Normalized odd number of arguments by
// adding nil"). Never shares storage with prefix.
std::vector<Value> newContext(std::span<const Value> prefix, std::span<Value> values);

}  // namespace ostrim::log
