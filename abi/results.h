/* The results the reader library's and the photo decoder's functions return
 * (sdtapi.h, dllfile.h), by name. A reader result is the device's status
 * word SW3 for a command that reached the device, or one of the library's
 * own failures; callers and our own libraries use these names alike. */
#ifndef IDCARD_ABI_RESULTS_H
#define IDCARD_ABI_RESULTS_H

/* The last argument of the card and identifier calls (`ifOpen`): the
 * function opens the port, does its work and closes the port again. */
enum { SDT_OPEN_AND_CLOSE = 1 };

enum SdtResult {
    /* The device's status (SW3), passed on as the result. */
    SDT_SUCCESS = 0x90,                 /* 144 */
    SDT_CARD_FOUND = 0x9F,              /* 159, the card search's success */
    SDT_CHECKSUM_ERROR = 0x10,          /* in the host's frame */
    SDT_LENGTH_ERROR = 0x11,            /* in the host's frame */
    SDT_COMMAND_ERROR = 0x21,           /* 33: unknown command, bad parameter or order */
    SDT_FINGERPRINT_UNSUPPORTED = 0x21, /* the same, from SDT_ReadBaseFPMsg */
    SDT_NOT_PERMITTED = 0x23,
    SDT_UNRECOGNISED_ERROR = 0x24,
    SDT_CARD_AUTHENTICATION_FAILED = 0x31,   /* the card failed to authenticate the module */
    SDT_MODULE_AUTHENTICATION_FAILED = 0x32, /* the module failed to authenticate the card */
    SDT_VERIFICATION_ERROR = 0x33,
    SDT_UNKNOWN_CARD_TYPE = 0x40,
    SDT_READ_FAILED = 0x41,
    SDT_RANDOM_NUMBER_FAILED = 0x47,
    SDT_SELF_CHECK_FAILED = 0x60,
    SDT_NOT_AUTHORISED = 0x66,
    SDT_NO_CARD = 0x80, /* 128 */
    SDT_SELECT_FAILED = 0x81,
    SDT_NO_CONTENT = 0x91,

    /* The library's own failures. */
    SDT_PORT_ERROR = 1,       /* cannot open, not open, or no such port number */
    SDT_RECEIVE_TIMEOUT = 2,  /* the expected bytes did not arrive in time */
    SDT_TRANSFER_ERROR = 3,   /* a broken frame, or lengths that do not fit */
    SDT_NO_SPEED_ANSWERED = 5 /* SDT_GetCOMBaud only */
};

/* unpack()'s success; any other value is a failure. */
enum { UNPACK_SUCCESS = 1 };

#endif
