# Cross-building for 32-bit Windows with Debian's MinGW-w64 compilers; the
# reader library's and decoder's functions use __stdcall there.
set(IDCARD_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
