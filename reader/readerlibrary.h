// The functions the read command calls in the reader library and the photo
// decoder, as a table of pointers: loadedReaderLibrary() gives those of the
// libraries the program loaded; tests give their own to script every result.
#pragma once

#include <string>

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
    // The USB readers plugged in (SDTAPI_UsbReaders); nullptr likewise.
    SdtapiUsbReadersFunction usbReaders = nullptr;
    // What is wrong in its settings files (SDTAPI_SettingsProblems);
    // nullptr likewise.
    SdtapiSettingsProblemsFunction settingsProblems = nullptr;
    // Why a function a read needs is missing (a library that could not be
    // found, loaded or bound), for the user; empty when none is.
    std::string problem = {};

    // Whether every function a read needs is there: all but readBaseFpMsg,
    // checkPort, portDevice, usbReaders and settingsProblems.
    bool usable() const {
        return setComBaud && getComBaud && getSamIdToStr && startFindIdCard && selectIdCard &&
               readBaseMsg && unpackPhoto;
    }
};

// The functions of the libraries this program loaded (loadedlibraries.h),
// bound on the first call. Defined in the `reader_loaded` target, so code
// that never calls it does not carry the loader.
const ReaderLibrary& loadedReaderLibrary();

}  // namespace reader
