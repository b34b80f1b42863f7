#include <cstdio>
#include <string>

#include "torrent/log/handler.h"

namespace torrent::log {
namespace {

class StderrLines final : public Handler {
 public:
  void Handle(const Record& r) const override {
    std::string line = "[" + ShortText(r.level) + "] ";
    for (std::size_t i = 0; i < r.names.size(); ++i) {
      if (i > 0) line += '/';
      line += r.names[i];
    }
    if (!r.names.empty()) line += ": ";
    line += r.msg.Text();
    line += '\n';
    // One call per line: stdio locks the stream, so lines of concurrent records never interleave.
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
  bool Enabled(Level l) const override { return l >= Level::Info; }
};

}  // namespace

HandlerPtr StderrHandler() {
  static const HandlerPtr h = std::make_shared<const StderrLines>();
  return h;
}

}  // namespace torrent::log
