# What both Windows toolchain files share. REQUIRES: IDCARD_MINGW_TRIPLET.
#
# The compilers of the posix thread model, for std::thread and std::mutex.
# libgcc, libstdc++ and winpthread are linked statically, so the programs and
# DLLs need no runtime DLL beside them.
#
# IDCARD_WINDOWS_DEPS (cache, or the environment variable of that name) is
# the prefix holding OpenJPEG and GoogleTest built for this target from
# Debian's sources (scripts/windows/deps, which scripts/build-windows passes
# on); it defaults to <triplet> under $IDCARD_WINDOWS_DEPS_ROOT, or under
# idcard-reader/windows-deps/ in the user's cache folder, where
# scripts/windows/deps links the prefix it made last.
set(CMAKE_SYSTEM_NAME Windows)
if(IDCARD_MINGW_TRIPLET MATCHES "^x86_64")
  set(CMAKE_SYSTEM_PROCESSOR AMD64)
else()
  set(CMAKE_SYSTEM_PROCESSOR x86)
endif()

set(CMAKE_C_COMPILER ${IDCARD_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${IDCARD_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${IDCARD_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${IDCARD_MINGW_TRIPLET}-dlltool)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

if(NOT IDCARD_WINDOWS_DEPS)
  if(DEFINED ENV{IDCARD_WINDOWS_DEPS})
    set(IDCARD_WINDOWS_DEPS $ENV{IDCARD_WINDOWS_DEPS})
  elseif(DEFINED ENV{IDCARD_WINDOWS_DEPS_ROOT})
    set(IDCARD_WINDOWS_DEPS $ENV{IDCARD_WINDOWS_DEPS_ROOT}/${IDCARD_MINGW_TRIPLET})
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(IDCARD_WINDOWS_DEPS $ENV{XDG_CACHE_HOME}/idcard-reader/windows-deps/${IDCARD_MINGW_TRIPLET})
  else()
    set(IDCARD_WINDOWS_DEPS $ENV{HOME}/.cache/idcard-reader/windows-deps/${IDCARD_MINGW_TRIPLET})
  endif()
endif()
set(IDCARD_WINDOWS_DEPS ${IDCARD_WINDOWS_DEPS} CACHE PATH "OpenJPEG and GoogleTest built for this target")
# Toolchain files are read again by try_compile: pass the prefix on.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES IDCARD_WINDOWS_DEPS IDCARD_MINGW_TRIPLET)

set(CMAKE_FIND_ROOT_PATH /usr/${IDCARD_MINGW_TRIPLET} ${IDCARD_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config sees only the target's libraries.
set(ENV{PKG_CONFIG_LIBDIR} ${IDCARD_WINDOWS_DEPS}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Test programs run under 64-bit Wine (scripts/windows/wine-run); 32-bit programs
# cannot run on these machines and are built, not run.
if(IDCARD_MINGW_TRIPLET MATCHES "^x86_64")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/wine-run)
endif()
