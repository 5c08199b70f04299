#include <windows.h>

#include "serve/runtime/localoffset.h"

namespace serve {
namespace {

// 100-nanosecond intervals from 1601-01-01 to 1970-01-01.
constexpr ULONGLONG kUnixEpochTicks = 116444736000000000ULL;

ULONGLONG ticks(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

}  // namespace

int localOffsetMinutes(std::chrono::system_clock::time_point when) {
    const long long seconds =
        std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    const ULONGLONG utcTicks = kUnixEpochTicks + static_cast<ULONGLONG>(seconds) * 10000000ULL;
    FILETIME utcFile{static_cast<DWORD>(utcTicks), static_cast<DWORD>(utcTicks >> 32)};
    SYSTEMTIME utc{}, local{};
    FILETIME localFile{};
    if (!FileTimeToSystemTime(&utcFile, &utc) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) ||
        !SystemTimeToFileTime(&local, &localFile))
        return 0;
    const long long difference =
        static_cast<long long>(ticks(localFile)) - static_cast<long long>(utcTicks);
    return static_cast<int>(difference / (60 * 10000000LL));
}

}  // namespace serve
