#include "reader/readerlibrary.h"

namespace reader {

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
    };
    return library;
}

}  // namespace reader
