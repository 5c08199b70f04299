# umockdev for the tests that emulate USB readers, on Linux builds with
# libusb. Defines, when umockdev is usable for the target, the interface
# target idcard_umockdev to link the test bed with, and
# IDCARD_UMOCKDEV_TEST_ENVIRONMENT, a test's ENVIRONMENT property which runs
# it with umockdev's preload library (also the target's property
# IDCARD_TEST_ENVIRONMENT, for other folders); otherwise
# IDCARD_UMOCKDEV_MISSING, why not.
#
# A native build takes the machine's umockdev (pkg-config). A cross build
# takes the target's libumockdev0 (multiarch, beside the host's), the host's
# umockdev.h (the same for every architecture) and the target's preload
# library from Debian's umockdev package, which cannot be installed beside
# the host's: scripts/build-arm64 links it into the build tree, unpacked
# once per version into the user's cache folder
# (IDCARD_UMOCKDEV_PRELOAD_DIR). The emulator gives the emulated program
# LD_PRELOAD and LD_LIBRARY_PATH (QEMU_SET_ENV); the preload is named
# without a folder, so that each program of the test, emulated or the
# host's own (a launcher's shell), loads the one of its architecture.
# The sanitizer build preloads its runtime first, as it must come first.
include_guard(GLOBAL)

set(IDCARD_UMOCKDEV_MISSING "")
set(_preload libumockdev-preload.so.0)

if(NOT CMAKE_CROSSCOMPILING)
  pkg_check_modules(UMOCKDEV IMPORTED_TARGET umockdev-1.0)
  if(UMOCKDEV_FOUND)
    add_library(idcard_umockdev INTERFACE)
    target_link_libraries(idcard_umockdev INTERFACE PkgConfig::UMOCKDEV)
    if(IDCARD_SANITIZE)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libasan.so
                      OUTPUT_VARIABLE _asan OUTPUT_STRIP_TRAILING_WHITESPACE)
      set(_preload "${_asan}:${_preload}")
    endif()
    set(IDCARD_UMOCKDEV_TEST_ENVIRONMENT "LD_PRELOAD=${_preload}")
    set_target_properties(idcard_umockdev PROPERTIES
      IDCARD_TEST_ENVIRONMENT "${IDCARD_UMOCKDEV_TEST_ENVIRONMENT}")
  else()
    set(IDCARD_UMOCKDEV_MISSING "umockdev-1.0 (libumockdev-dev) not found")
  endif()
  return()
endif()

set(IDCARD_UMOCKDEV_PRELOAD_DIR
    "${CMAKE_BINARY_DIR}/umockdev-${CMAKE_LIBRARY_ARCHITECTURE}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}"
    CACHE PATH "The folder holding umockdev's preload library for the target")
find_path(IDCARD_UMOCKDEV_INCLUDE_DIR umockdev.h PATHS /usr/include/umockdev-1.0 NO_DEFAULT_PATH)
find_library(IDCARD_UMOCKDEV_LIBRARY NAMES libumockdev.so.0
             PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE} NO_DEFAULT_PATH)
pkg_check_modules(UMOCKDEV_GLIB IMPORTED_TARGET glib-2.0 gobject-2.0)
if(NOT IDCARD_UMOCKDEV_INCLUDE_DIR)
  set(IDCARD_UMOCKDEV_MISSING "umockdev.h (the host's libumockdev-dev) not found")
elseif(NOT IDCARD_UMOCKDEV_LIBRARY)
  set(IDCARD_UMOCKDEV_MISSING "libumockdev0 for ${CMAKE_SYSTEM_PROCESSOR} not found")
elseif(NOT UMOCKDEV_GLIB_FOUND)
  set(IDCARD_UMOCKDEV_MISSING "GLib's development files for ${CMAKE_SYSTEM_PROCESSOR} not found")
elseif(NOT EXISTS "${IDCARD_UMOCKDEV_PRELOAD_DIR}/${_preload}")
  set(IDCARD_UMOCKDEV_MISSING
      "no ${_preload} for ${CMAKE_SYSTEM_PROCESSOR} in ${IDCARD_UMOCKDEV_PRELOAD_DIR} "
      "(scripts/build-arm64 unpacks it there)")
else()
  add_library(idcard_umockdev INTERFACE)
  target_include_directories(idcard_umockdev INTERFACE ${IDCARD_UMOCKDEV_INCLUDE_DIR})
  target_link_libraries(idcard_umockdev INTERFACE ${IDCARD_UMOCKDEV_LIBRARY}
                        PkgConfig::UMOCKDEV_GLIB)
  set(IDCARD_UMOCKDEV_TEST_ENVIRONMENT
      "QEMU_SET_ENV=LD_PRELOAD=${_preload},LD_LIBRARY_PATH=${IDCARD_UMOCKDEV_PRELOAD_DIR}")
  set_target_properties(idcard_umockdev PROPERTIES
    IDCARD_TEST_ENVIRONMENT "${IDCARD_UMOCKDEV_TEST_ENVIRONMENT}")
endif()
