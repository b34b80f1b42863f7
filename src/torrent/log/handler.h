#pragma once
// Records and the handlers that receive them. A record lives only for the duration of one logging
// call: its text is rendered when a handler asks for it, so a message that every handler drops or
// ignores is never formatted.

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "torrent/log/level.h"

namespace torrent::log {

// The text of a record, produced on request. It refers to the caller's arguments and is valid only
// while the logging call runs: handlers must not keep it.
class Msg {
 public:
  explicit Msg(std::string_view text) : text_(text) {}
  // A text made by render(), called anew on each Text().
  template <class F>
  static Msg Lazy(const F& render) {
    Msg m;
    m.ctx_ = &render;
    m.render_ = [](const void* ctx) -> std::string { return (*static_cast<const F*>(ctx))(); };
    return m;
  }

  std::string Text() const { return render_ ? render_(ctx_) : std::string(text_); }

 private:
  Msg() = default;
  std::string_view text_;
  const void* ctx_ = nullptr;
  std::string (*render_)(const void*) = nullptr;
};

struct Record {
  Msg msg;
  Level level;
  // The names of the logger that made the record, outermost first.
  std::span<const std::string> names;
};

class Handler {
 public:
  virtual ~Handler() = default;
  // Called from any thread, possibly from several at once.
  virtual void Handle(const Record& r) const = 0;
  // False only when Handle would have no effect for records of level l; loggers then skip the
  // record, and its text is never made.
  virtual bool Enabled(Level l) const {
    (void)l;
    return true;
  }
};
using HandlerPtr = std::shared_ptr<const Handler>;

// Writes "[LVL] names: text" lines (names joined by "/") to standard error; levels below Info
// are dropped. The handler the default logger starts with.
HandlerPtr StderrHandler();

}  // namespace torrent::log
