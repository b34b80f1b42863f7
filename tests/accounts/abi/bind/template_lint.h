#pragma once
// A reader of the text/template dialect that is just deep enough to check a template without
// running it: actions are split into tokens, control structures must nest, and the functions,
// fields and variables an action uses are collected.

#include <set>
#include <string>
#include <string_view>

namespace ostrim::accounts::abi::bind::testing {

struct TemplateUse {
  std::set<std::string> functions;  // bare identifiers called as functions
  std::set<std::string> fields;     // .Name selectors
  std::string error;                // the first problem met, empty when well formed
};

TemplateUse lintTemplate(std::string_view text);

// The functions the dialect itself provides.
const std::set<std::string>& dialectBuiltins();

}  // namespace ostrim::accounts::abi::bind::testing
