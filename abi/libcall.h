// Calling convention and export markers shared by the reader library and
// photo decoder declarations. Both libraries use C linkage; on 32-bit Windows
// they use __stdcall, everywhere else the platform's default convention.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define IDCARD_LIBCALL __stdcall
#else
#define IDCARD_LIBCALL
#endif

// IDCARD_LIBEXPORT marks a function as exported when the library itself is
// built (the library target defines IDCARD_BUILDING_LIBRARY); the program
// sees a plain declaration.
#if defined(IDCARD_BUILDING_LIBRARY)
#if defined(_WIN32)
// The DLLs' .def files name their exports: the plain names alone, without
// the decorated __stdcall names dllexport would add on 32-bit Windows.
#define IDCARD_LIBEXPORT
#else
#define IDCARD_LIBEXPORT __attribute__((visibility("default")))
#endif
#else
#define IDCARD_LIBEXPORT
#endif
