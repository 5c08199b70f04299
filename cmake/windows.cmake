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

# Every program and DLL of the build carries version information (product,
# description, version and copyright, in Chinese and English: Explorer's
# Properties and Task Manager tell our sdtapi.dll from a maker's), and every
# program a manifest: cmake/windows/program.manifest (run as invoked, no
# file virtualisation for 32-bit programs, the supported Windows versions).
# A program with a resource script of its own (the window's .rc) brings its
# own manifest there and gets only the version information. One rule for
# all targets, applied when the whole source tree has been read.
set(IDCARD_WINDOWS_RESOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/windows)
# target|中文说明|English description; any other target is a test or tool.
set(IDCARD_WINDOWS_DESCRIPTIONS
  "idcard-reader|身份证阅读器|Resident identity card reader"
  "idcard-read|身份证阅读器（命令行）|Resident identity card reader, command line"
  "idcard-serve|身份证阅读器本机服务（供本机网页读卡）|Resident identity card reader service for web pages on this computer"
  "idcard-serve-tray|身份证阅读器本机服务（通知区域）|Resident identity card reader service for web pages, in the notification area"
  "idcard-mkcard|虚拟读卡器卡片文件制作工具|Card file maker for the virtual card reader"
  "sdtapi|身份证读卡器通信库（idcard-reader 自带）|Card reader library (idcard-reader's own)"
  "DLL_File|身份证照片解码库（idcard-reader 自带）|ID card photo decoder (idcard-reader's own)")

function(_idcard_windows_resources target)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(IDCARD_RC_FILETYPE VFT_APP)
  elseif(type STREQUAL "SHARED_LIBRARY" OR type STREQUAL "MODULE_LIBRARY")
    set(IDCARD_RC_FILETYPE VFT_DLL)
  else()
    return()
  endif()
  set(IDCARD_RC_TARGET ${target})
  set(IDCARD_RC_DESCRIPTION_ZH "idcard-reader 的测试或工具程序")
  set(IDCARD_RC_DESCRIPTION_EN "A test or tool program of idcard-reader")
  foreach(entry IN LISTS IDCARD_WINDOWS_DESCRIPTIONS)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 name)
    if(name STREQUAL target)
      list(GET fields 1 IDCARD_RC_DESCRIPTION_ZH)
      list(GET fields 2 IDCARD_RC_DESCRIPTION_EN)
    endif()
  endforeach()
  set(major ${PROJECT_VERSION_MAJOR})
  set(minor ${PROJECT_VERSION_MINOR})
  set(patch ${PROJECT_VERSION_PATCH})
  foreach(part minor patch)
    if(NOT ${part})
      set(${part} 0)
    endif()
  endforeach()
  set(IDCARD_RC_VERSION "${major}.${minor}.${patch}")
  set(IDCARD_RC_VERSION_COMMAS "${major},${minor},${patch},0")
  set(IDCARD_RC_FILENAME "$<TARGET_FILE_NAME:${target}>")
  set(IDCARD_RC_MANIFEST "")
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.rc$")
  if(type STREQUAL "EXECUTABLE" AND NOT sources)
    set(IDCARD_RC_MANIFEST
        "CREATEPROCESS_MANIFEST_RESOURCE_ID RT_MANIFEST \"${IDCARD_WINDOWS_RESOURCE_DIR}/program.manifest\"")
  endif()
  file(READ ${IDCARD_WINDOWS_RESOURCE_DIR}/version.rc.in template)
  string(CONFIGURE "${template}" content @ONLY)
  set(rc ${CMAKE_BINARY_DIR}/windows-resources/${target}.rc)
  file(GENERATE OUTPUT ${rc} CONTENT "${content}")
  target_sources(${target} PRIVATE ${rc})
  set_property(SOURCE ${rc} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS
    ${IDCARD_WINDOWS_RESOURCE_DIR}/program.manifest)
endfunction()

function(_idcard_windows_resources_in directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    _idcard_windows_resources(${target})
  endforeach()
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory IN LISTS subdirectories)
    _idcard_windows_resources_in(${subdirectory})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL _idcard_windows_resources_in ${CMAKE_SOURCE_DIR})
