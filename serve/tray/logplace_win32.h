// Where the service in the notification area keeps its log: the user's
// local application data, "%LOCALAPPDATA%\idcard-reader\idcard-serve.log"
// (the temporary folder when that cannot be had).
#pragma once

#include <filesystem>

namespace serve {

std::filesystem::path serviceLogFile();

}  // namespace serve
