#include "withoutroot.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <system_error>

namespace testsupport {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

void handOver(const std::filesystem::path& path) {
    if (::lchown(path.c_str(), kNobody, kNoGroup) != 0)
        throw std::system_error(errno, std::generic_category(), "chown " + path.string());
}

}  // namespace

WithoutRoot::WithoutRoot(const std::filesystem::path& folder) {
    if (::geteuid() != 0) return;
    handOver(folder);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        handOver(entry.path());
    // Real and effective ids both, so that the programs this process starts
    // run as nobody through and through (a real id of root would give them
    // root's capabilities back). The saved ids stay root's, so that the
    // process can return. The group first: as nobody it could not change.
    if (::setresgid(kNoGroup, kNoGroup, 0) != 0 || ::setresuid(kNobody, kNobody, 0) != 0) {
        const int error = errno;
        ::setresgid(0, 0, 0);
        throw std::system_error(error, std::generic_category(), "giving up root");
    }
    m_dropped = true;
}

WithoutRoot::~WithoutRoot() {
    if (!m_dropped) return;
    if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0) std::terminate();
}

int runWithoutRoot(const std::function<int()>& attempt) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (::geteuid() == 0 && (::setgid(kNoGroup) != 0 || ::setuid(kNobody) != 0)) ::_exit(100);
        ::_exit(attempt());
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace testsupport
