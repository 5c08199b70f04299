#include "serve/runtime/version.h"

namespace serve {

std::string serviceVersion() {
    return IDCARD_SERVE_VERSION;
}

}  // namespace serve
