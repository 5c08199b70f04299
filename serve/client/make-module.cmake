# cmake -DSOURCE=idcard-reader-client.js -DOUTPUT=idcard-reader-client.mjs -P make-module.cmake
# Writes the ES module form of the client: the plain script's factory, run
# once, as the module's default export. The plain script is the one source.
# With -DCHECK=FILE instead of OUTPUT, fails unless FILE is what it would
# write (the test serve_client_module_matches).
file(READ "${SOURCE}" source)
set(opening "}(this, function () {\n")
set(closing "}));\n")
string(FIND "${source}" "${opening}" start)
string(FIND "${source}" "${closing}" end REVERSE)
string(LENGTH "${opening}" opening_length)
string(LENGTH "${source}" source_length)
string(LENGTH "${closing}" closing_length)
math(EXPR tail "${end} + ${closing_length}")
if(start EQUAL -1 OR end LESS start OR NOT tail EQUAL source_length)
  message(FATAL_ERROR "${SOURCE}: no factory \"${opening}...${closing}\" ending the file")
endif()
math(EXPR body_start "${start} + ${opening_length}")
math(EXPR body_length "${end} - ${body_start}")
string(SUBSTRING "${source}" ${body_start} ${body_length} body)
set(module
"// The card reader service's client as an ES module. Generated from
// idcard-reader-client.js by make-module.cmake: edit that file, then run
//   cmake -DSOURCE=idcard-reader-client.js -DOUTPUT=idcard-reader-client.mjs -P make-module.cmake
// Its API and errors are described there.
const IdCardReader = (function () {
${body}}());

export default IdCardReader;
")
if(DEFINED CHECK)
  file(READ "${CHECK}" committed)
  if(NOT committed STREQUAL module)
    message(FATAL_ERROR "${CHECK} is not made from ${SOURCE}: run\n"
                        "  cmake -DSOURCE=${SOURCE} -DOUTPUT=${CHECK} -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
else()
  file(WRITE "${OUTPUT}" "${module}")
endif()
