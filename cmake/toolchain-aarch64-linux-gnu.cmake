# Cross-building for 64-bit ARM Linux (arm64) on an x86_64 Debian machine
# with Debian's cross compiler (g++-aarch64-linux-gnu) and Debian's arm64
# libraries installed through multiarch (qt6-base-dev:arm64 and the rest,
# scripts/deps.sh): headers in /usr/include, libraries, pkg-config and
# CMake package files in /usr/lib/aarch64-linux-gnu. Qt's code generators
# (moc) are the host's, from qt6-base-dev-tools.
#
# Programs built here run under user-mode emulation (scripts/arm64-run): the
# test runner and test discovery use it as CMake's cross-compiling emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries, headers and packages of the target only (the multiarch folders
# sit beside the host's under /usr); programs of the host.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config sees only the target's libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Qt's host tools (moc) live under this prefix.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR
  ${CMAKE_CURRENT_LIST_DIR}/../scripts/arm64-run ABSOLUTE)
