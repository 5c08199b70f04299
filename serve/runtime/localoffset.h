// This machine's offset from UTC, in minutes east, at a given instant
// (daylight saving time included). One implementation per platform: on
// Windows the system's time zone (the C runtime's would follow a TZ
// variable it cannot read, such as "Asia/Shanghai", as UTC).
#pragma once

#include <chrono>

namespace serve {

int localOffsetMinutes(std::chrono::system_clock::time_point when);

}  // namespace serve
