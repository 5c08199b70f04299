// What a folder holds, entry by entry, so that a test sees any change in
// it: each entry's kind and permissions, owner, size, and content (a
// link's target for a link, nothing for other kinds). POSIX.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace testsupport {

std::map<std::string, std::string> folderState(const std::filesystem::path& folder);

}  // namespace testsupport
