#include "reader/readerlibrary.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace reader {
namespace {

// SDTAPI_CheckPort of the loaded reader library, when it has one.
SdtapiCheckPortFunction loadedCheckPort() {
#ifdef _WIN32
    const HMODULE library = GetModuleHandleW(L"sdtapi.dll");
    if (!library) return nullptr;
    return reinterpret_cast<SdtapiCheckPortFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "SDTAPI_CheckPort")));
#else
    return reinterpret_cast<SdtapiCheckPortFunction>(dlsym(RTLD_DEFAULT, "SDTAPI_CheckPort"));
#endif
}

}  // namespace

const ReaderLibrary& linkedReaderLibrary() {
    static const ReaderLibrary library{
        .setComBaud = &SDT_SetCOMBaud,
        .getComBaud = &SDT_GetCOMBaud,
        .getSamIdToStr = &SDT_GetSAMIDToStr,
        .startFindIdCard = &SDT_StartFindIDCard,
        .selectIdCard = &SDT_SelectIDCard,
        .readBaseFpMsg = &SDT_ReadBaseFPMsg,
        .readBaseMsg = &SDT_ReadBaseMsg,
        .unpackPhoto = &unpack,
        .checkPort = loadedCheckPort(),
    };
    return library;
}

}  // namespace reader
