// Our photo decoder's one export, unpack() as declared in abi/dllfile.h:
// the arguments checked, the record decoded (decode.h), and no exception
// let out to the caller (kUnpackInternalError instead).
#include <cstdint>

#include "abi/dllfile.h"
#include "decode.h"
#include "platform/exportbarrier/exportbarrier.h"

extern "C" IDCARD_LIBEXPORT int IDCARD_LIBCALL unpack(char* photoRecord, unsigned char* pixels,
                                                      int /*mode*/) {
    return exportbarrier::callOrFail(dllfile::kUnpackInternalError, [&]() -> int {
        if (!photoRecord || !pixels) return dllfile::kUnpackNullArgument;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(photoRecord);
        return dllfile::decodePhotoRecord({bytes, dllfile::kPhotoRecordBytes}, pixels);
    });
}
