# cmake -DOUTPUT=assets.cpp -DINDEX=index.html -DCLIENT=client.js -P embedassets.cmake
# Writes a C++ source holding the service's page and client script.
function(as_bytes file out)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
  string(REGEX REPLACE "(('[^']+',){16})" "\\1\n" bytes "${bytes}")
  set(${out} "${bytes}" PARENT_SCOPE)
endfunction()
as_bytes("${INDEX}" index_bytes)
as_bytes("${CLIENT}" client_bytes)
file(WRITE "${OUTPUT}.tmp"
"// Generated from serve/http/assets at build time; do not edit.
#include \"serve/http/assets.h\"

namespace serve {
namespace {
const char kIndex[] = {
${index_bytes}};
const char kClient[] = {
${client_bytes}};
}  // namespace

std::string_view indexPage() { return {kIndex, sizeof kIndex}; }
std::string_view clientScript() { return {kClient, sizeof kClient}; }

}  // namespace serve
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
