/*
 * Checks the two built-in templates without running the generator: their text must equal the .tmpl
 * files in the source tree, and the functions and fields the linter finds in them must stay within
 * the known names. Those names are listed in kProvided and kDataFields, so a new function or data
 * field used by a template has to be added there too. The last test turns to the linter itself,
 * with small well-formed and broken templates, since the other checks rest on its answers.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "accounts/abi/bind/bind.h"
#include "template_lint.h"

namespace ostrim::accounts::abi::bind {
namespace {

using testing::dialectBuiltins;
using testing::lintTemplate;

// The functions the generator hands to the template engine.
const std::set<std::string> kProvided{"bindtype", "bindtopictype", "namedtype", "capitalise",
                                      "decapitalise"};

// The names of the template data the generator's driver supplies.
const std::set<std::string> kDataFields{
    "Package",  "Structs",   "Contracts", "Type",     "InputABI",   "FuncSigs",
    "InputBin", "Constructor", "Libraries", "Calls",  "Transacts",  "Fallback",
    "Receive",  "Events",    "Library",   "Original", "Normalized", "Structured",
    "Name",     "ID",        "String",    "Inputs",   "Outputs",    "Indexed",
    "Fields",   "SolKind"};

std::string readSource(const std::string& name) {
  // Binary mode keeps line ends as they are on disk. A file that can't be opened reads as an empty
  // string.
  std::ifstream in(std::string(OSTRIM_SOURCE_DIR) + "/src/accounts/abi/bind/" + name,
                   std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(TemplateSources, AreTheTemplateFilesByteForByte) {
  EXPECT_EQ(templateSources[LangGo], readSource("go.tmpl"));
  EXPECT_EQ(templateSources[LangJava], readSource("java.tmpl"));
  // Needed because readSource gives "" for a missing file, which would match an empty template.
  EXPECT_FALSE(templateSources[LangGo].empty());
  EXPECT_FALSE(templateSources[LangJava].empty());
}

TEST(TemplateSources, CallOnlyProvidedOrBuiltinFunctions) {
  for (const Lang lang : {LangGo, LangJava}) {
    const auto use = lintTemplate(templateSources[lang]);
    // Stop here on an error: the linter quits at the first problem, so its sets would hold only
    // the names met up to then.
    ASSERT_EQ(use.error, "") << "template " << lang;
    for (const auto& f : use.functions) {
      EXPECT_TRUE(kProvided.contains(f) || dialectBuiltins().contains(f))
          << "template " << lang << " calls unknown function " << f;
    }
    for (const auto& f : use.fields) {
      EXPECT_TRUE(kDataFields.contains(f)) << "template " << lang << " reads unknown field " << f;
    }
  }
}

TEST(TemplateSources, UseTheFunctionsOfTheirLanguage) {
  const auto go = lintTemplate(templateSources[LangGo]);
  for (const char* f : {"bindtype", "bindtopictype", "capitalise", "decapitalise"}) {
    EXPECT_TRUE(go.functions.contains(f)) << f;
  }
  // Go output never needs named types, and asking for them would stop the generator.
  EXPECT_FALSE(go.functions.contains("namedtype"));
  const auto java = lintTemplate(templateSources[LangJava]);
  for (const char* f : {"bindtype", "namedtype", "capitalise", "decapitalise"}) {
    EXPECT_TRUE(java.functions.contains(f)) << f;
  }
}

TEST(TemplateSources, GoTemplateCarriesTheCallDataErrors) {
  const std::string_view go = templateSources[LangGo];
  for (const char* text :
       {"\"invalid calldata input\"", "\"failed to get abi of registry metadata: %w\"",
        "\"failed to unpack {{.Original.Name}} params data: %w\"",
        "\"failed to match calldata with param field number\"", "\"__${{$pattern}}$__\""}) {
    // The search is in the template source, not in generated code, so "{{.Original.Name}}" must
    // appear unexpanded.
    EXPECT_NE(go.find(text), std::string_view::npos) << text;
  }
}

// The checker itself must catch what it is there to catch.
TEST(TemplateLint, RejectsFaults) {
  // The frobnicate case is well formed although nothing provides that function: the linter only
  // collects names, and judging them is left to CallOnlyProvidedOrBuiltinFunctions. The printf
  // case has "}}" inside quotes, which must not end the action.
  const struct {
    const char* text;
    const char* function;  // expected in the used set, or nullptr
    bool wellFormed;
  } cases[] = {
      {"{{frobnicate .Type}}", "frobnicate", true},
      {"{{if .X}}a", nullptr, false},
      {"{{end}}", nullptr, false},
      {"{{range $a := .L}}{{$b}}{{end}}", nullptr, false},
      {"{{range $i, $a := .L}}{{$i}}{{$a.Name}}{{end}}", nullptr, true},
      {"{{if .A}}x{{else if .B}}y{{else}}z{{end}}", nullptr, true},
      {"{{printf \"%x}}\" .ID}}", "printf", true},
      {"{{/* a comment with bindtype */}}", nullptr, true},
      {"{{.Name", nullptr, false},
  };
  for (const auto& c : cases) {
    const auto use = lintTemplate(c.text);
    EXPECT_EQ(use.error.empty(), c.wellFormed) << c.text << ": " << use.error;
    if (c.function) {
      EXPECT_TRUE(use.functions.contains(c.function)) << c.text;
    }
  }
  EXPECT_FALSE(lintTemplate("{{/* a comment with bindtype */}}").functions.contains("bindtype"));
}

}  // namespace
}  // namespace ostrim::accounts::abi::bind
