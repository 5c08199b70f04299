// The functions the read command calls in the reader library and the photo
// decoder, as a table of pointers: linkedReaderLibrary() gives the linked
// libraries' functions; tests give their own to script every result.
#pragma once

#include "abi/dllfile.h"
#include "abi/portcheck.h"
#include "abi/sdtapi.h"

namespace reader {

struct ReaderLibrary {
    decltype(&SDT_SetCOMBaud) setComBaud = nullptr;
    decltype(&SDT_GetCOMBaud) getComBaud = nullptr;
    decltype(&SDT_GetSAMIDToStr) getSamIdToStr = nullptr;
    decltype(&SDT_StartFindIDCard) startFindIdCard = nullptr;
    decltype(&SDT_SelectIDCard) selectIdCard = nullptr;
    decltype(&SDT_ReadBaseFPMsg) readBaseFpMsg = nullptr;
    decltype(&SDT_ReadBaseMsg) readBaseMsg = nullptr;
    decltype(&unpack) unpackPhoto = nullptr;
    // Why a port does not open (our library's SDTAPI_CheckPort); nullptr
    // when the library in use has no such function, as a maker's has not.
    SdtapiCheckPortFunction checkPort = nullptr;
    // The device a port reaches (SDTAPI_PortDevice); nullptr likewise.
    SdtapiPortDeviceFunction portDevice = nullptr;
};

// The functions of the libraries the program is linked with (libsdtapi,
// libDLL_File); `checkPort` and `portDevice` are looked up by name in the
// loaded library. Defined in the
// `reader_linked` target, so code that never calls it does not need the libraries.
const ReaderLibrary& linkedReaderLibrary();

}  // namespace reader
