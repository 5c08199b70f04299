// The card reader library's seven functions, exactly as the program calls
// them. The library (libsdtapi.so, sdtapi.dll) is bound by name when the
// program loads; any library exporting these symbols with this ABI may stand
// in its place. Results by name: abi/results.h.
//
// What every function shares, as our library keeps it (a maker's library
// promises no more than its results):
//  - `port`: 1-16 a serial port (COM1-COM16, or the device a setting names),
//    1001-1016 a USB reader; any other number is result 1 (SDT_PORT_ERROR),
//    as is a port that cannot be opened (SDTAPI_CheckPort tells why).
//  - `ifOpen` must be 1 (SDT_OPEN_AND_CLOSE): the function opens the port,
//    does its work and closes it again. Any other value is result 1, with
//    nothing sent: no port is kept open between calls.
//  - A buffer the caller passes has the fixed size named below; there is no
//    size argument, and the library writes no more than that size whatever
//    the device claims. A null buffer is result 1, with nothing sent and
//    nothing written. A null length pointer is allowed: that length is then
//    not stored. On any result but success nothing is written to a buffer
//    or length, except as said below.
//  - Result 144 (0x90) is success, and 159 (0x9F) "card found" for
//    SDT_StartFindIDCard; another status the device answered is passed on
//    as the result (e.g. 128 no card); 2 the device did not answer in time,
//    3 a broken frame or lengths that do not fit the buffers, 6 the library
//    failed inside (out of memory): no exception leaves a function.
//  - Threads: every function may be called from any thread; calls are
//    serialised by one lock in the library (the SDTAPI_* extras of
//    abi/portcheck.h included), so a second call waits for the first.
#pragma once

#include "libcall.h"

#ifdef __cplusplus
extern "C" {
#endif

// Sets the device's line speed (a serial port's) from `currentBaud`, the
// speed it runs at now, to `desiredBaud`; both one of 115200, 57600, 38400,
// 19200 or 9600, else result 33 (SDT_COMMAND_ERROR) with nothing sent. On
// success the library talks to the port at `desiredBaud` from then on. The
// command is sent at `currentBaud`, so a wrong `currentBaud` fails: no
// answer (2) or a garbled one (3).
IDCARD_LIBEXPORT int IDCARD_LIBCALL SDT_SetCOMBaud(int port, int currentBaud, int desiredBaud);

// Finds the speed the device answers at, trying each speed in turn from the
// fastest, and stores it in *baud; the library talks to the port at that
// speed from then on. `baud` must not be null (result 1). Result 5
// (SDT_NO_SPEED_ANSWERED), *baud untouched, when no speed got an answer.
IDCARD_LIBEXPORT int IDCARD_LIBCALL SDT_GetCOMBaud(int port, int* baud);

// Writes the security module's identifier as text
// ("05.01-20230101-0000000001-0000000002", NUL-terminated, at most 64 bytes
// with its NUL) into `samId`, which must hold 64 bytes.
IDCARD_LIBEXPORT int IDCARD_LIBCALL SDT_GetSAMIDToStr(int port, char* samId, int ifOpen);

// Searches the field for a card: 159 a card was found, 128 none. On 159
// writes the card's management information, at most 8 bytes, into
// `managementInfo`, which must hold 8.
IDCARD_LIBEXPORT int IDCARD_LIBCALL SDT_StartFindIDCard(int port, unsigned char* managementInfo,
                                                        int ifOpen);

// Selects the card the last search found: 144 selected, 128 no card (taken
// away, or another card put in its place since). On 144 writes at most 8
// bytes of management information into `managementInfo` (8 bytes).
IDCARD_LIBEXPORT int IDCARD_LIBCALL SDT_SelectIDCard(int port, unsigned char* managementInfo,
                                                     int ifOpen);

// Reads the selected card's text record into `text` (256 bytes) and its
// photo record into `photo` (1,024 bytes), and stores the bytes each holds
// in *textLength and *photoLength (either pointer may be null). The records
// are written only on 144 and only as long as the device sent them; the
// rest of each buffer is left as it was.
IDCARD_LIBEXPORT int IDCARD_LIBCALL SDT_ReadBaseMsg(int port, unsigned char* text, int* textLength,
                                                    unsigned char* photo, int* photoLength,
                                                    int ifOpen);

// As SDT_ReadBaseMsg, and also the fingerprint record into `fingerprint`
// (1,024 bytes; must not be null), its length in *fingerprintLength (may be
// null). Returns 33 (SDT_FINGERPRINT_UNSUPPORTED) where the reader does not
// support the fingerprint read; SDT_ReadBaseMsg then reads the rest.
IDCARD_LIBEXPORT int IDCARD_LIBCALL SDT_ReadBaseFPMsg(int port, unsigned char* text,
                                                      int* textLength, unsigned char* photo,
                                                      int* photoLength, unsigned char* fingerprint,
                                                      int* fingerprintLength, int ifOpen);

#ifdef __cplusplus
}
#endif
