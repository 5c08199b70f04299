// The card reader library's seven functions, exactly as the program calls
// them. The library (libsdtapi.so, sdtapi.dll) is bound by name when the
// program loads; any library exporting these symbols with this ABI may stand
// in its place.
//
// Every function returns a reader result: 0x90 (144) success, and 0x9F (159)
// "card found" for SDT_StartFindIDCard. `ifOpen` is 1 in this program: the
// function opens the port, does its work and closes it again.
#pragma once

#include "libcall.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sets the device's line speed from `currentBaud` to `desiredBaud`.
IDCARD_LIBEXPORT int IDCARD_LIBCALL SDT_SetCOMBaud(int port, int currentBaud, int desiredBaud);

// Stores the device's present line speed in *baud. REQUIRES: baud not null.
IDCARD_LIBEXPORT int IDCARD_LIBCALL SDT_GetCOMBaud(int port, int* baud);

// Writes the security module's identifier, NUL-terminated, into a 64-byte buffer.
IDCARD_LIBEXPORT int IDCARD_LIBCALL SDT_GetSAMIDToStr(int port, char* samId, int ifOpen);

// Searches for a card; writes at most 8 bytes of management information.
IDCARD_LIBEXPORT int IDCARD_LIBCALL SDT_StartFindIDCard(int port, unsigned char* managementInfo,
                                                        int ifOpen);

// Selects the card found; writes at most 8 bytes of management information.
IDCARD_LIBEXPORT int IDCARD_LIBCALL SDT_SelectIDCard(int port, unsigned char* managementInfo,
                                                     int ifOpen);

// Reads the text (at most 256 bytes) and photo (at most 1,024 bytes) records.
IDCARD_LIBEXPORT int IDCARD_LIBCALL SDT_ReadBaseMsg(int port, unsigned char* text, int* textLength,
                                                    unsigned char* photo, int* photoLength,
                                                    int ifOpen);

// As SDT_ReadBaseMsg, and also the fingerprint record (at most 1,024 bytes).
// Returns 0x21 (33) where the reader does not support the fingerprint read.
IDCARD_LIBEXPORT int IDCARD_LIBCALL SDT_ReadBaseFPMsg(int port, unsigned char* text,
                                                      int* textLength, unsigned char* photo,
                                                      int* photoLength, unsigned char* fingerprint,
                                                      int* fingerprintLength, int ifOpen);

#ifdef __cplusplus
}
#endif
