#include "serve/service.h"

namespace serve {

std::string serviceVersion() {
    return IDCARD_SERVE_VERSION;
}

}  // namespace serve
