/*
 * Attaches a log level to an error by wrapping it, and finds it again through As, without changing
 * the text.
 */
#include "torrent/log/error_level.h"

#include <string>
#include <vector>

namespace torrent::log {
namespace {

class LeveledError final : public ostrim::ErrorImpl {
 public:
  LeveledError(Level l, ostrim::Error inner) : level(l), inner_(std::move(inner)) {}
  std::string message() const override { return inner_.message(); }
  std::vector<ostrim::Error> unwrap() const override { return {inner_}; }

  const Level level;

 private:
  ostrim::Error inner_;
};

}  // namespace

ostrim::Error WithLevel(Level l, ostrim::Error err) {
  // Wrapping nil would turn success into an error, so it passes through untouched.
  if (!err) return err;
  return ostrim::MakeError<LeveledError>(l, std::move(err));
}

std::optional<Level> ErrorLevel(const ostrim::Error& err) {
  if (const auto* e = ostrim::As<LeveledError>(err)) return e->level;
  return std::nullopt;
}

}  // namespace torrent::log
