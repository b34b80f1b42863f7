/*
 * Turns TOML text into a flat map of strings: toml++ parses the whole document, then each
 * top-level value is checked and copied. The first failure ends the call with an error Result, so
 * no partial table gets out.
 */
#include "chain/snapcfg/toml_table.h"

#include <toml++/toml.h>

#include "base/format.h"

namespace ostrim::chain::snapcfg {
namespace {

// Supplies the article and noun for the message below, so that an entry a = 1 is reported as "an
// integer, not a string".
std::string_view kindOf(toml::node_type t) {
  switch (t) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a float";
    case toml::node_type::boolean: return "a boolean";
    case toml::node_type::date: return "a date";
    case toml::node_type::time: return "a time";
    case toml::node_type::date_time: return "a date-time";
    default: return "a value of another kind";
  }
}

}  // namespace

Result<StringTable> decodeStringTable(std::string_view doc) {
  toml::table table;
  try {
    // The parser reports bad syntax, including a repeated key, by throwing; catching that here
    // turns it into an error Result.
    table = toml::parse(doc);
  } catch (const toml::parse_error& e) {
    return std::unexpected(NewError(Sprintf("toml: line %d, column %d: %s", e.source().begin.line,
                                            e.source().begin.column, e.description())));
  }
  StringTable out;
  out.reserve(table.size());
  for (auto&& [key, node] : table) {
    const std::string* value = node.is_string() ? &node.as_string()->get() : nullptr;
    if (value == nullptr) {
      return std::unexpected(NewError(Sprintf("toml: line %d: value of %q is %s, not a string",
                                              node.source().begin.line, key.str(),
                                              kindOf(node.type()))));
    }
    out.emplace(std::string(key.str()), *value);
  }
  return out;
}

}  // namespace ostrim::chain::snapcfg
