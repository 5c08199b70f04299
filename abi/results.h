// The results the reader library's and the photo decoder's functions return
// (sdtapi.h, dllfile.h), by name. A reader result is the device's status
// word SW3 for a command that reached the device, or one of the library's
// own failures; callers and our own libraries use these names alike.
#pragma once

namespace cabi {

// The last argument of the card and identifier calls: the function opens
// the port, does its work and closes the port again.
inline constexpr int kOpenAndClose = 1;

// The device's status (SW3), passed on as the result.
inline constexpr int kSuccess = 0x90;        // 144
inline constexpr int kCardFound = 0x9F;      // 159, the card search's success
inline constexpr int kChecksumError = 0x10;  // in the host's frame
inline constexpr int kLengthError = 0x11;    // in the host's frame
inline constexpr int kCommandError = 0x21;   // 33: unknown command, bad parameter or order
inline constexpr int kFingerprintUnsupported = kCommandError;  // from SDT_ReadBaseFPMsg
inline constexpr int kNotPermitted = 0x23;
inline constexpr int kUnrecognisedError = 0x24;
inline constexpr int kCardAuthenticationFailed =
    0x31;  // the card failed to authenticate the module
inline constexpr int kModuleAuthenticationFailed =
    0x32;  // the module failed to authenticate the card
inline constexpr int kVerificationError = 0x33;
inline constexpr int kUnknownCardType = 0x40;
inline constexpr int kReadFailed = 0x41;
inline constexpr int kRandomNumberFailed = 0x47;
inline constexpr int kSelfCheckFailed = 0x60;
inline constexpr int kNotAuthorised = 0x66;
inline constexpr int kNoCard = 0x80;  // 128
inline constexpr int kSelectFailed = 0x81;
inline constexpr int kNoContent = 0x91;

// The library's own failures.
inline constexpr int kPortError = 1;        // cannot open, not open, or no such port number
inline constexpr int kReceiveTimeout = 2;   // the expected bytes did not arrive in time
inline constexpr int kTransferError = 3;    // a broken frame, or lengths that do not fit
inline constexpr int kNoSpeedAnswered = 5;  // SDT_GetCOMBaud only

// unpack()'s success; any other value is a failure.
inline constexpr int kUnpackSuccess = 1;

}  // namespace cabi
