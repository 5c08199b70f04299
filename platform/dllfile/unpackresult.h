// Results of unpack(), our photo decoder's one function (abi/dllfile.h).
// They are part of the decoder's documented interface (README.md here).
#pragma once

#include "abi/results.h"

namespace dllfile {

enum UnpackResult : int {
    kUnpackOk = UNPACK_SUCCESS,  // the first 38,556 bytes hold the picture
    kUnpackNullArgument = -1,    // photoRecord or pixels is null
    kUnpackNotCodestream = -2,   // the block does not start with SOC FF4F, SIZ FF51
    kUnpackUnsupported = -3,     // a codestream, but not 102 x 126, 3 x 8-bit unsigned,
                                 // or using a feature or size our photos never use
    kUnpackCorrupt = -4,         // markers inconsistent, truncated, or the data fails to decode
    kUnpackNoMemory = -5,        // the decoder could not set itself up (allocation failed)
    kUnpackInternalError = -6,   // an exception inside the decoder, caught at unpack()
};

}  // namespace dllfile
