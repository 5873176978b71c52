# Writes a C++ source that defines one function returning the bytes of a text
# file, with every line ended by CR LF whatever the file's own line ends.
# Run in script mode:
#   cmake -DINPUT=file.ini -DOUTPUT=out.cc -DFUNCTION=Name -P embed_text.cmake
# Bytes are written as octal escapes, so any content (semicolons, quotes,
# accented letters) comes through unchanged.
file(READ "${INPUT}" hex HEX)
string(REGEX MATCHALL ".." bytes "${hex}")
set(body "")
set(column 0)
foreach(byte IN LISTS bytes)
  if(byte STREQUAL "0d")
    continue()
  endif()
  if(byte STREQUAL "0a")
    string(APPEND body "\\015\\012")
    math(EXPR column "${column} + 2")
  else()
    math(EXPR value "0x${byte}")
    math(EXPR d2 "${value} / 64")
    math(EXPR d1 "(${value} / 8) % 8")
    math(EXPR d0 "${value} % 8")
    string(APPEND body "\\${d2}${d1}${d0}")
    math(EXPR column "${column} + 1")
  endif()
  if(column GREATER_EQUAL 24)
    string(APPEND body "\"\n    \"")
    set(column 0)
  endif()
endforeach()
get_filename_component(name "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp" "// Generated from ${name} at build time; do not edit.
#include <string_view>

namespace orvo {

std::string_view ${FUNCTION}() {
  static constexpr char kTexto[] =
    \"${body}\";
  return std::string_view(kTexto, sizeof kTexto - 1);
}

}  // namespace orvo
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
