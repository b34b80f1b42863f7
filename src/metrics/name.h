#pragma once
// Metric name texts: an identifier, optionally followed by constant labels in braces, as in
// db_commit_seconds{phase="write"}.

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace ostrim::metrics {

// Constant labels by label name.
using Labels = std::map<std::string, std::string, std::less<>>;

struct ParsedMetric {
  std::string name;
  Labels labels;  // empty when the text has none
};

// Splits a name text into its metric name and constant labels.
Result<ParsedMetric> parseMetric(std::string_view s);

// Reads the label list between the braces: label="value" pairs separated by "," and optional
// spaces. A later pair with the same label name replaces the earlier one.
Result<Labels> parseTags(std::string_view s);

// Nil when the whole text is a metric or label identifier.
Error validateIdent(std::string_view s);

// Compiles the identifier pattern; later calls do nothing.
void compileIdentPattern();

}  // namespace ostrim::metrics
