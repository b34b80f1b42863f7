# Writes OUT, a C++ source that holds the network specifications DIR/*.json byte for byte as raw
# string literals, in a table keyed by "chainspecs/<file name>" in file-name order.
#   cmake -DDIR=chainspecs -DOUT=chainspec_files.cpp -P embed_chainspecs.cmake
foreach(var IN ITEMS DIR OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_chainspecs: ${var} is not set")
  endif()
endforeach()

file(GLOB FILES "${DIR}/*.json")
list(SORT FILES)
if(NOT FILES)
  message(FATAL_ERROR "embed_chainspecs: no specification in ${DIR}")
endif()

set(delimiter "spec")
set(literals "")
set(entries "")
set(index 0)
foreach(path IN LISTS FILES)
  get_filename_component(name "${path}" NAME)
  file(READ "${path}" text)
  string(FIND "${text}" ")${delimiter}\"" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "embed_chainspecs: ${name} holds the raw-string end \")${delimiter}\"")
  endif()
  string(APPEND literals "constexpr char kSpec${index}[] = R\"${delimiter}(${text})${delimiter}\";\n\n")
  string(APPEND entries
    "    EmbeddedFile{\"chainspecs/${name}\", std::string_view(kSpec${index}, sizeof kSpec${index} - 1)},\n")
  math(EXPR index "${index} + 1")
endforeach()

file(WRITE "${OUT}" "// Generated at build time from src/params/chainspecs/*.json: edit those instead.

#include \"params/chainspec_files.h\"

namespace ostrim::params {
namespace {

${literals}constexpr EmbeddedFile kFiles[] = {
${entries}};

}  // namespace

std::span<const EmbeddedFile> chainspecFiles() { return kFiles; }

}  // namespace ostrim::params
")
