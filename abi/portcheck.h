/* Our reader library's exports beyond the seven card reader functions: why
 * a port cannot be opened, which device a port reaches, which USB readers
 * are plugged in, what is wrong in the settings files, and which of these
 * the library has (SDTAPI_ExtrasVersion). The seven functions give result 1 for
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
 * A USB port finds its reader afresh at each call, as the card calls do.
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
    SDTAPI_PORT_NO_USB_SUPPORT = 10, /* a USB port: this build reaches no USB reader */
    SDTAPI_PORT_NO_USB_READER = 11,  /* a USB port: no matching USB reader is plugged in */
    SDTAPI_PORT_HELD_BY_DRIVER = 12, /* a USB reader the system's own driver holds */
    SDTAPI_PORT_NOT_A_READER = 13    /* a USB device whose interface is not the reader's */
};

#ifdef __cplusplus
extern "C" {
#endif

IDCARD_LIBEXPORT int IDCARD_LIBCALL SDTAPI_CheckPort(int port, int* systemError);

/* The device `port` reaches under the current settings, as text: a serial
 * device's path as set (UTF-8), "virtual" (the built-in card),
 * "virtual:<card file>", or a USB reader as chosen: "usb" (the first),
 * "usb:VID:PID" (hexadecimal), "usb:<bus path>", "usb #N" (the Nth found,
 * a USB port's default). Writes it NUL-terminated into `device` (`size`
 * bytes) and returns SDTAPI_DEVICE_DEFAULT when it is the port's default
 * device or SDTAPI_DEVICE_CONFIGURED when a setting chose it; returns
 * SDTAPI_DEVICE_NONE (nothing written) when the port has no device (not a
 * port, "none", a malformed setting) and SDTAPI_DEVICE_TOO_LONG (nothing
 * written) when the text and its NUL do not fit in `size` (0 or less
 * included). Nothing is opened. */
enum SdtapiPortDevice {
    SDTAPI_DEVICE_DEFAULT = 0,
    SDTAPI_DEVICE_CONFIGURED = 1,
    SDTAPI_DEVICE_NONE = -1,
    SDTAPI_DEVICE_TOO_LONG = -2
};

IDCARD_LIBEXPORT int IDCARD_LIBCALL SDTAPI_PortDevice(int port, char* device, int size);

/* The USB readers plugged in now, in the order ports 1001 to 1016 take
 * them: `readers` (room for `capacity` entries; may be null when capacity
 * is 0) receives the first ones; a capacity of 0 or less writes nothing. A reader is a device of a
 * known ID (the default one, and those SDTAPI_USB_IDS adds). Each entry says whether it opens now,
 * as SDTAPI_CheckPort would. Returns how many there are (possibly more than `capacity`), or -1 when
 * this library reaches no USB reader (Windows, a build without USB support). */
struct SdtapiUsbReader {
    char busPath[32]; /* "1-2.4": the bus, then the hub ports to the socket */
    unsigned short vendorId;
    unsigned short productId;
    char serialNumber[128]; /* UTF-8, empty when the device has none or does not open */
    int cause;              /* an SdtapiPortCause: SDTAPI_PORT_OPENS when it opens now */
    int systemError;
};

IDCARD_LIBEXPORT int IDCARD_LIBCALL SDTAPI_UsbReaders(struct SdtapiUsbReader* readers,
                                                      int capacity);

/* What a program tells its user about the library's settings files (the
 * library itself prints nothing): each file that cannot be read and each
 * line that cannot be decoded or is malformed, as "FILE line N: reason"
 * (UTF-8), and a trace file SDTAPI_TRACE names that it refuses to write
 * (a symbolic link, another account's file, not a regular file), as
 * "FILE: reason", read afresh at each call. On Windows the file is sdtapi.ini
 * beside the library. The texts go into `problems` (`size` bytes; may be
 * null when size is 0) as a list: each text NUL-terminated, then an empty
 * one (no problems: a single NUL). Returns the bytes the list takes, its
 * last NUL included, so at least 1; the list is written only when that is
 * at most `size`, else nothing is written. Returns -1 (nothing written)
 * when the library failed inside (out of memory). */
IDCARD_LIBEXPORT int IDCARD_LIBCALL SDTAPI_SettingsProblems(char* problems, int size);

/* Which of these extras the library has: the version of the SDTAPI_*
 * interface it implements, SDTAPI_EXTRAS_VERSION for this header. A caller
 * uses an extra only when this function is exported and returns at least
 * the version that brought it; a library without it (a maker's) has none
 * of them, whatever else it exports. Version 1: SDTAPI_CheckPort,
 * SDTAPI_PortDevice, SDTAPI_UsbReaders, SDTAPI_SettingsProblems and this
 * function, with the contracts written here. A later version only adds
 * functions or values; it never changes what an earlier one promised.
 * Takes no lock and touches nothing: safe from any thread at any time. */
#define SDTAPI_EXTRAS_VERSION 1

IDCARD_LIBEXPORT int IDCARD_LIBCALL SDTAPI_ExtrasVersion(void);

/* The functions' types, for the run-time look-up. */
typedef int(IDCARD_LIBCALL* SdtapiCheckPortFunction)(int port, int* systemError);
typedef int(IDCARD_LIBCALL* SdtapiPortDeviceFunction)(int port, char* device, int size);
typedef int(IDCARD_LIBCALL* SdtapiUsbReadersFunction)(struct SdtapiUsbReader* readers,
                                                      int capacity);
typedef int(IDCARD_LIBCALL* SdtapiSettingsProblemsFunction)(char* problems, int size);
typedef int(IDCARD_LIBCALL* SdtapiExtrasVersionFunction)(void);

#ifdef __cplusplus
}
#endif

#endif
