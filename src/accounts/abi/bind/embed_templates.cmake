# Writes OUT, a C++ source that holds the template texts GO and JAVA byte for byte as raw string
# literals, and the table of template sources indexed by language.
#   cmake -DGO=go.tmpl -DJAVA=java.tmpl -DOUT=template_sources.cpp -P embed_templates.cmake
foreach(var IN ITEMS GO JAVA OUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed_templates: ${var} is not set")
  endif()
endforeach()

set(delimiter "tmpl")
file(READ "${GO}" go_text)
file(READ "${JAVA}" java_text)
foreach(name IN ITEMS go_text java_text)
  string(FIND "${${name}}" ")${delimiter}\"" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "embed_templates: a template holds the raw-string end \")${delimiter}\"")
  endif()
endforeach()

file(WRITE "${OUT}" "// Generated at build time from go.tmpl and java.tmpl: edit those instead.

#include \"accounts/abi/bind/bind.h\"

namespace ostrim::accounts::abi::bind {
namespace {

constexpr char kGoTemplate[] = R\"${delimiter}(${go_text})${delimiter}\";

constexpr char kJavaTemplate[] = R\"${delimiter}(${java_text})${delimiter}\";

}  // namespace

constinit const std::array<std::string_view, 2> templateSources{
    std::string_view(kGoTemplate, sizeof kGoTemplate - 1),
    std::string_view(kJavaTemplate, sizeof kJavaTemplate - 1),
};

}  // namespace ostrim::accounts::abi::bind
")
