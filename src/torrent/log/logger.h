#pragma once
// The engine's logger: a cheap value with a list of handlers, names, a default level and optional
// context texts. Loggers derive from one another by copying, so a change to one never reaches the
// loggers made from it earlier.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/format.h"
#include "torrent/log/handler.h"
#include "torrent/log/level.h"

namespace torrent::log {

class Logger {
 public:
  // No handlers: every record is dropped.
  Logger() = default;
  explicit Logger(std::vector<HandlerPtr> handlers) : handlers_(std::move(handlers)) {}

  // A copy with the names appended.
  template <class... S>
  Logger WithNames(const S&... names) const {
    Logger l = *this;
    (l.names_.emplace_back(std::string_view(names)), ...);
    return l;
  }
  // A copy whose Print and Printf log at l.
  Logger WithDefaultLevel(Level l) const;
  // A copy that writes "text: " before each message, after the contexts it already had.
  Logger WithContextText(std::string text) const;
  // A copy with exactly these handlers.
  Logger WithHandlers(std::vector<HandlerPtr> handlers) const;

  Level DefaultLevel() const { return defaultLevel_; }
  const std::vector<std::string>& Names() const { return names_; }
  const std::vector<HandlerPtr>& Handlers() const { return handlers_; }

  // Whether a record of level l would reach any handler.
  bool IsEnabledFor(Level l) const;

  void Log(Level l, std::string_view text) const {
    if (IsEnabledFor(l)) emit(l, Msg(text));
  }
  // Formats with Go's verbs, and only when some handler asks for the text.
  template <class... A>
  void Levelf(Level l, std::string_view format, const A&... args) const {
    if (!IsEnabledFor(l)) return;
    const auto render = [&] { return ostrim::Sprintf(format, args...); };
    emit(l, Msg::Lazy(render));
  }
  // The same at the default level.
  void Print(std::string_view text) const { Log(defaultLevel_, text); }
  template <class... A>
  void Printf(std::string_view format, const A&... args) const {
    Levelf(defaultLevel_, format, args...);
  }
  // A text computed by render() (returning std::string) when a handler asks for it.
  template <class F>
  void LogLazy(Level l, const F& render) const {
    if (IsEnabledFor(l)) emit(l, Msg::Lazy(render));
  }

 private:
  void emit(Level l, const Msg& msg) const;

  std::vector<HandlerPtr> handlers_;
  std::vector<std::string> names_;
  std::vector<std::string> contexts_;
  Level defaultLevel_ = Level::Info;
};

}  // namespace torrent::log
