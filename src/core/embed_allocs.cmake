# Writes OUT, a C++ source holding the genesis allocation files byte for byte as raw string
# literals, in a table keyed by "allocs/<file name>" in file-name order, and the two versions of
# the gnosis token contract's code as hex texts.
#   cmake -DALLOCS=a.json,b.json -DTOKEN=token.json -DOUT=embedded_data.cpp -P embed_allocs.cmake
# ALLOCS: full paths, comma-separated (CMake lists do not survive the command line).
foreach(var IN ITEMS ALLOCS TOKEN OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_allocs: ${var} is not set")
  endif()
endforeach()

string(REPLACE "," ";" files "${ALLOCS}")
list(SORT files)

set(delimiter "alloc")
set(literals "")
set(entries "")
set(index 0)
foreach(path IN LISTS files)
  get_filename_component(name "${path}" NAME)
  file(READ "${path}" text)
  string(FIND "${text}" ")${delimiter}\"" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "embed_allocs: ${name} holds the raw-string end \")${delimiter}\"")
  endif()
  string(APPEND literals "constexpr char kAlloc${index}[] = R\"${delimiter}(${text})${delimiter}\";\n\n")
  string(APPEND entries
    "    params::EmbeddedFile{\"allocs/${name}\", std::string_view(kAlloc${index}, sizeof kAlloc${index} - 1)},\n")
  math(EXPR index "${index} + 1")
endforeach()

# The token contract's code: the new version is required, the old one may be unknown (null).
file(READ "${TOKEN}" token)
string(JSON new_code ERROR_VARIABLE json_error GET "${token}" newCode code)
if(json_error OR NOT new_code MATCHES "^0x([0-9a-f][0-9a-f])+$")
  message(FATAL_ERROR "embed_allocs: ${TOKEN} has no hex newCode.code")
endif()
string(JSON old_type ERROR_VARIABLE json_error TYPE "${token}" oldCode code)
set(old_code "")
if(NOT json_error AND old_type STREQUAL "STRING")
  string(JSON old_code GET "${token}" oldCode code)
  if(NOT old_code MATCHES "^0x([0-9a-f][0-9a-f])+$")
    message(FATAL_ERROR "embed_allocs: ${TOKEN} has a malformed oldCode.code")
  endif()
endif()

file(WRITE "${OUT}.tmp" "// Generated at build time from the shared genesis data: do not edit.

#include \"core/embedded_data.h\"

namespace ostrim::core {
namespace {

${literals}constexpr params::EmbeddedFile kFiles[] = {
${entries}};

constexpr char kGnosisTokenOldCode[] = \"${old_code}\";
constexpr char kGnosisTokenNewCode[] = \"${new_code}\";

}  // namespace

std::span<const params::EmbeddedFile> allocFiles() { return kFiles; }

std::string_view gnosisTokenOldCodeHex() {
  return std::string_view(kGnosisTokenOldCode, sizeof kGnosisTokenOldCode - 1);
}

std::string_view gnosisTokenNewCodeHex() {
  return std::string_view(kGnosisTokenNewCode, sizeof kGnosisTokenNewCode - 1);
}

}  // namespace ostrim::core
")
# Only a changed text touches the output, so an unchanged rerun rebuilds nothing.
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
