#include <ctime>

#include "serve/runtime/localoffset.h"

namespace serve {

int localOffsetMinutes(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    return static_cast<int>(local.tm_gmtoff / 60);
}

}  // namespace serve
