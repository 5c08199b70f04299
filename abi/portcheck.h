/* Our reader library's exports beyond the seven card reader functions: why
 * a port cannot be opened, and which device a port reaches. The seven functions give result 1 for
 * every port that cannot be used, whatever the cause; a program that wants to say "COM3 does not
 * exist" or "COM3 is in use by another program" asks this function afterwards. A maker's library
 * does not have it: programs look it up by name at run time (GetProcAddress on sdtapi.dll, dlsym on
 * libsdtapi.so) and do without it when it is missing.
 *
 *   int SDTAPI_CheckPort(int port, int* systemError);
 *
 * Opens the device behind `port` as the card calls would (the same settings,
 * at the speed the library talks to that port), closes it again at once and
 * returns one of the causes below; nothing is sent to the device. When
 * `systemError` is not null it receives the system's error number behind
 * the cause (errno, or GetLastError() on Windows), 0 when there is none.
 * Safe from any thread; calls are serialised with the card calls. */
#ifndef IDCARD_SDTAPI_PORTCHECK_H
#define IDCARD_SDTAPI_PORTCHECK_H

#include "abi/libcall.h"

enum SdtapiPortCause {
    SDTAPI_PORT_OPENS = 0,           /* the device opens now */
    SDTAPI_PORT_NOT_A_PORT = 1,      /* not 1-16 or 1001-1016 */
    SDTAPI_PORT_NO_DEVICE = 2,       /* configured as "none", or 1002-1016 without a setting */
    SDTAPI_PORT_BAD_SETTING = 3,     /* a malformed setting, or a card file that cannot be loaded */
    SDTAPI_PORT_ABSENT = 4,          /* the device does not exist (not present, unplugged) */
    SDTAPI_PORT_IN_USE = 5,          /* another program holds the port */
    SDTAPI_PORT_ACCESS_DENIED = 6,   /* no permission to open the device */
    SDTAPI_PORT_NOT_SERIAL_LINE = 7, /* the path exists but is no serial line */
    SDTAPI_PORT_LINE_FAILED = 8,     /* opened, but refused the line settings; any other error */
    SDTAPI_PORT_INTERNAL_ERROR = 9,  /* the library failed inside (out of memory) */
    SDTAPI_PORT_NO_USB_SUPPORT = 10 /* 1001 without a setting: this library reaches no USB reader */
};

#ifdef __cplusplus
extern "C" {
#endif

IDCARD_LIBEXPORT int IDCARD_LIBCALL SDTAPI_CheckPort(int port, int* systemError);

/* The device `port` reaches under the current settings, as text: a serial
 * device's path as set (UTF-8), "virtual" (the built-in card) or
 * "virtual:<card file>". Writes it NUL-terminated into `device` (`size`
 * bytes) and returns SDTAPI_DEVICE_DEFAULT when it is the port's default
 * device or SDTAPI_DEVICE_CONFIGURED when a setting chose it; returns
 * SDTAPI_DEVICE_NONE (nothing written) when the port has no device (not a
 * port, "none", a malformed setting) and SDTAPI_DEVICE_TOO_LONG (nothing
 * written) when the text and its NUL do not fit. Nothing is opened. */
enum SdtapiPortDevice {
    SDTAPI_DEVICE_DEFAULT = 0,
    SDTAPI_DEVICE_CONFIGURED = 1,
    SDTAPI_DEVICE_NONE = -1,
    SDTAPI_DEVICE_TOO_LONG = -2
};

IDCARD_LIBEXPORT int IDCARD_LIBCALL SDTAPI_PortDevice(int port, char* device, int size);

/* The functions' types, for the run-time look-up. */
typedef int(IDCARD_LIBCALL* SdtapiCheckPortFunction)(int port, int* systemError);
typedef int(IDCARD_LIBCALL* SdtapiPortDeviceFunction)(int port, char* device, int size);

#ifdef __cplusplus
}
#endif

#endif
