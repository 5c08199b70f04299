// The photo decoder's one function, exactly as the program calls it. The
// decoder (libDLL_File.so, DLL_File.dll) is bound by name when the program
// loads.
#pragma once

#include "libcall.h"

#ifdef __cplusplus
extern "C" {
#endif

// Decodes the card's 1,024-byte photo record at `photoRecord` into
// `pixels`: 126 rows of 102 pixels, 3 bytes each (38,556 bytes), and
// never writes past 38,857 bytes. `mode` is 0 in this program. Returns
// 1 on success, any other value on failure.
IDCARD_LIBEXPORT int IDCARD_LIBCALL unpack(char* photoRecord, unsigned char* pixels, int mode);

#ifdef __cplusplus
}
#endif
