/*
 * Fills the function table for a program linked against the reader library: most entries are
 * addresses fixed at link time, while two are looked up by name at run time, as a library may lack
 * them.
 */
#include "reader/readerlibrary.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace reader {
namespace {

// The function `name` of the loaded reader library, when it has one.
template <class Function>
Function loadedFunction(const char* name) {
#ifdef _WIN32
    // Finds the library only if it is already in the process and takes no reference to it, so
    // there is nothing to free.
    const HMODULE library = GetModuleHandleW(L"sdtapi.dll");
    if (!library) return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
#else
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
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
        .checkPort = loadedFunction<SdtapiCheckPortFunction>("SDTAPI_CheckPort"),
        .portDevice = loadedFunction<SdtapiPortDeviceFunction>("SDTAPI_PortDevice"),
    };
    return library;
}

}  // namespace reader
