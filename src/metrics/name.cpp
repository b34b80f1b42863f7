/*
 * Parses metric names by hand around one regular expression for identifiers. parseMetric cuts the
 * text at its first opening brace, checks what stands before it and hands the inside to parseTags,
 * which consumes its view from the front, one pair at a time. The first error ends the parse with
 * no partial result.
 */
#include "metrics/name.h"

#include <re2/re2.h>

#include "base/fatal.h"
#include "base/format.h"

namespace ostrim::metrics {
namespace {

const RE2& identPattern() {
  static const RE2 pattern = [] {
    RE2::Options options;
    // RE2 would otherwise log a bad pattern itself; compileIdentPattern reports it through ok()
    // instead.
    options.set_log_errors(false);
    return RE2("^[a-zA-Z_:.][a-zA-Z0-9_:.]*$", options);
  }();
  return pattern;
}

}  // namespace

void compileIdentPattern() {
  if (!identPattern().ok()) fatal("metrics: identifier pattern does not compile");
}

Error validateIdent(std::string_view s) {
  if (!RE2::FullMatch(re2::StringPiece(s.data(), s.size()), identPattern())) {
    return Errorf("invalid identifier %q", s);
  }
  return {};
}

Result<ParsedMetric> parseMetric(std::string_view s) {
  if (s.empty()) return std::unexpected(NewError("metric cannot be empty"));
  const std::size_t brace = s.find('{');
  if (brace == std::string_view::npos) {
    if (Error err = validateIdent(s)) return std::unexpected(err);
    return ParsedMetric{std::string(s), {}};
  }
  const std::string_view ident = s.substr(0, brace);
  if (Error err = validateIdent(ident)) return std::unexpected(err);
  std::string_view rest = s.substr(brace + 1);
  // The brace must be the last character, so a{b="c"}x fails here as well.
  if (!rest.ends_with('}')) {
    return std::unexpected(Errorf("missing closing curly brace at the end of %q", ident));
  }
  rest.remove_suffix(1);
  Result<Labels> labels = parseTags(rest);
  if (!labels) return std::unexpected(labels.error());
  return ParsedMetric{std::string(ident), std::move(*labels)};
}

Result<Labels> parseTags(std::string_view s) {
  Labels labels;
  // Empty braces are accepted: a{} parses to the same result as a.
  if (s.empty()) return labels;
  for (;;) {
    const std::size_t eq = s.find('=');
    if (eq == std::string_view::npos) return std::unexpected(Errorf("missing `=` after %q", s));
    const std::string_view ident = s.substr(0, eq);
    if (Error err = validateIdent(ident)) return std::unexpected(err);
    s.remove_prefix(eq + 1);
    if (!s.starts_with('"')) {
      return std::unexpected(Errorf("missing starting `\"` for %q value; tail=%q", ident, s));
    }
    s.remove_prefix(1);

    std::string value;
    for (;;) {
      const std::size_t quote = s.find('"');
      if (quote == std::string_view::npos) {
        return std::unexpected(Errorf("missing trailing `\"` for %q value; tail=%q", ident, s));
      }
      std::size_t backslashes = 0;
      while (backslashes < quote && s[quote - 1 - backslashes] == '\\') ++backslashes;
      value.append(s.substr(0, quote));
      s.remove_prefix(quote + 1);
      // An escaped quote is dropped from the value but its backslashes stay.
      if (backslashes % 2 == 0) break;
    }
    labels.insert_or_assign(std::string(ident), std::move(value));

    if (s.empty()) return labels;
    if (s.front() != ',') {
      return std::unexpected(Errorf("missing `,` after %q value; tail=%q", ident, s));
    }
    // After a comma another pair must follow: a="b", leaves an empty rest, which fails for its
    // missing equals sign.
    s.remove_prefix(1);
    while (s.starts_with(' ')) s.remove_prefix(1);
  }
}

}  // namespace ostrim::metrics
