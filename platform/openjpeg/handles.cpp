/*
 * Installs one do-nothing captureless lambda, convertible to a C function pointer, as all three
 * message handlers.
 */
#include "handles.h"

namespace j2k {

void silence(opj_codec_t* codec) {
    const auto discard = [](const char*, void*) {};
    opj_set_info_handler(codec, discard, nullptr);
    opj_set_warning_handler(codec, discard, nullptr);
    opj_set_error_handler(codec, discard, nullptr);
}

}  // namespace j2k
