/*
 * Compiles each pattern once, on first use, and splits snapshot location texts with the first; a
 * pattern that fails to compile is fatal.
 */
#include "cmd/snapshots/sync/patterns.h"

#include "base/fatal.h"

namespace ostrim::cmd::snapshots::sync {
namespace {

const RE2& mustCompile(const RE2& re) {
  if (!re.ok()) fatalf("regexp: Compile(%q): %s", re.pattern(), re.error());
  return re;
}

}  // namespace

const RE2& locationPattern() {
  static const RE2 re(R"(^(?:(\w+)\:)?([^\:]*)(?:\:(v\d+))?)");
  return mustCompile(re);
}

const RE2& bucketNamePattern() {
  static const RE2 re(R"(^ostrim-v\d+-snapshots-(.*)$)");
  return mustCompile(re);
}

std::optional<Location> parseLocation(std::string_view text) {
  Location loc;
  // A word before the first colon is the type: "bucket:v1" gives type "bucket", location "v1" and
  // no version.
  if (!RE2::PartialMatch(text, locationPattern(), &loc.type, &loc.location, &loc.version)) {
    return std::nullopt;
  }
  return loc;
}

void init() {
  (void)locationPattern();
  (void)bucketNamePattern();
}

}  // namespace ostrim::cmd::snapshots::sync
