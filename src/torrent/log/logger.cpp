/*
 * Derives loggers by copying one and changing a single field, and sends each record to the
 * handlers that accept its level. The enabled check lets callers skip building a message that no
 * handler wants.
 */
#include "torrent/log/logger.h"

namespace torrent::log {

Logger Logger::WithDefaultLevel(Level l) const {
  Logger c = *this;
  c.defaultLevel_ = l;
  return c;
}

Logger Logger::WithContextText(std::string text) const {
  Logger c = *this;
  c.contexts_.push_back(std::move(text));
  return c;
}

Logger Logger::WithHandlers(std::vector<HandlerPtr> handlers) const {
  Logger c = *this;
  c.handlers_ = std::move(handlers);
  return c;
}

bool Logger::IsEnabledFor(Level l) const {
  for (const HandlerPtr& h : handlers_) {
    if (h->Enabled(l)) return true;
  }
  return false;
}

void Logger::emit(Level l, const Msg& msg) const {
  // Contexts {"a", "b"} and text "x" give "a: b: x".
  const auto withContexts = [&] {
    std::string out;
    for (const std::string& c : contexts_) {
      out += c;
      out += ": ";
    }
    out += msg.Text();
    return out;
  };
  const Record r{contexts_.empty() ? msg : Msg::Lazy(withContexts), l, names_};
  for (const HandlerPtr& h : handlers_) {
    if (h->Enabled(l)) h->Handle(r);
  }
}

}  // namespace torrent::log
