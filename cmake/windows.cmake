# Windows builds: the programs bind to sdtapi.dll and DLL_File.dll at load
# time through import libraries made from .def files with `dlltool -k`, so
# they import the plain names (SDT_SetCOMBaud, not SDT_SetCOMBaud@12) as a
# program built against any compatible DLL does. On 32-bit Windows the
# functions are __stdcall: the import library maps the decorated symbol the
# compiler emits (its @N is the bytes of arguments) to the plain name.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(IDCARD_STDCALL_DECORATION ON)
else()
  set(IDCARD_STDCALL_DECORATION OFF)
endif()
find_program(IDCARD_DLLTOOL NAMES ${CMAKE_DLLTOOL} ${IDCARD_MINGW_TRIPLET}-dlltool dlltool REQUIRED)

# idcard_import_library(NAME DLL FUNCTION ARG_BYTES [FUNCTION ARG_BYTES]...)
# makes the INTERFACE target NAME that links the import library of DLL
# (built by the target DLL) for the given functions.
function(idcard_import_library name dll)
  set(def ${CMAKE_CURRENT_BINARY_DIR}/${dll}.imports.def)
  set(lib ${CMAKE_CURRENT_BINARY_DIR}/lib${dll}.imports.a)
  set(content "LIBRARY ${dll}.dll\nEXPORTS\n")
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args function bytes)
    if(IDCARD_STDCALL_DECORATION)
      string(APPEND content "    ${function}@${bytes}\n")
    else()
      string(APPEND content "    ${function}\n")
    endif()
  endwhile()
  file(GENERATE OUTPUT ${def} CONTENT "${content}")
  add_custom_command(
    OUTPUT ${lib}
    COMMAND ${IDCARD_DLLTOOL} -k -d ${def} -l ${lib} -D ${dll}.dll
    DEPENDS ${def}
    COMMENT "Import library of ${dll}.dll"
    VERBATIM)
  add_custom_target(${name}_implib DEPENDS ${lib})
  add_library(${name} INTERFACE)
  target_link_libraries(${name} INTERFACE ${lib})
  add_dependencies(${name} ${name}_implib ${dll})
endfunction()
