#pragma once
// Building blocks of the contract-binding generator: the converters from ABI types to type names
// of the client languages, the name normalisers, and the per-language tables that the generator's
// templates reach through their functions (bindtype, bindtopictype, namedtype, capitalise,
// decapitalise).
//
// Struct converters register every tuple type in the struct registry on first sight; the plain
// converters only look tuples up, so the generator runs a struct converter over every tuple
// before it renders anything. One registry serves one generation run on one thread.

#include <array>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "accounts/abi/names.h"
#include "accounts/abi/type.h"

namespace ostrim::accounts::abi::bind {

// The client language of the output.
enum Lang : int { LangGo = 0, LangJava = 1 };

// A field of a struct type that the output declares for an ABI tuple.
struct tmplField {
  std::string Type;     // the field's type in the client language
  std::string Name;     // the field's name in the client language
  abi::Type SolKind;    // the field's ABI type
};

struct tmplStruct {
  std::string Name;
  std::vector<tmplField> Fields;
};

// Tuple identity (TupleRawName followed by the type text) to its struct.
using StructRegistry = std::unordered_map<std::string, tmplStruct>;

// Go.
std::string bindBasicTypeGo(const abi::Type& kind);
std::string bindTypeGo(const abi::Type& kind, StructRegistry& structs);
std::string bindTopicTypeGo(const abi::Type& kind, StructRegistry& structs);
std::string bindStructTypeGo(const abi::Type& kind, StructRegistry& structs);
// Go output never asks for named types: calling this stops the process.
[[noreturn]] std::string namedTypeGo(const std::string& javaKind, const abi::Type& solKind);

// Java.
std::string bindBasicTypeJava(const abi::Type& kind);
std::string bindTypeJava(const abi::Type& kind, StructRegistry& structs);
std::string bindTopicTypeJava(const abi::Type& kind, StructRegistry& structs);
std::string bindStructTypeJava(const abi::Type& kind, StructRegistry& structs);
// The capitalised name used inside generated accessor names: Binary, Bool, Int64, Uint64s, ...
std::string namedTypeJava(const std::string& javaKind, const abi::Type& solKind);

// ToCamelCase, then the first character lower-cased: Some_value -> someValue; a text of
// underscores only gives "".
std::string decapitalise(std::string_view input);
// ToCamelCase under the name the templates call it by.
inline std::string capitalise(std::string_view input) { return abi::ToCamelCase(input); }

using TypeBinder = std::string (*)(const abi::Type&, StructRegistry&);
using NamedTypeBinder = std::string (*)(const std::string&, const abi::Type&);
using NameNormaliser = std::string (*)(std::string_view);

// Per-language tables, indexed by Lang.
inline constexpr std::array<TypeBinder, 2> typeBinders{&bindTypeGo, &bindTypeJava};
inline constexpr std::array<TypeBinder, 2> topicTypeBinders{&bindTopicTypeGo, &bindTopicTypeJava};
inline constexpr std::array<TypeBinder, 2> structTypeBinders{&bindStructTypeGo,
                                                             &bindStructTypeJava};
inline constexpr std::array<NamedTypeBinder, 2> namedTypeBinders{&namedTypeGo, &namedTypeJava};
// How method names are normalised.
inline constexpr std::array<NameNormaliser, 2> nameNormalisers{&abi::ToCamelCase, &decapitalise};

// The template texts (text/template dialect), built into the program.
extern const std::array<std::string_view, 2> templateSources;

}  // namespace ostrim::accounts::abi::bind
