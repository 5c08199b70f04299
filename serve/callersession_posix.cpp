#include "serve/callersession.h"

namespace serve {

CallerCheck sameSessionCallers(std::uint32_t& ownSession) {
    ownSession = 0;
    return {};
}

}  // namespace serve
