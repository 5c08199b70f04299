// File permissions bind the superuser only through another identity: while a
// WithoutRoot is in scope, a process running as root acts as "nobody" (real
// and effective user and group), so that a read-only file stays unwritable to
// the code under test, in this process and in the programs it starts. For
// any other user it changes nothing. Linux (setresuid). runWithoutRoot runs
// a piece of the test in a child process that gives up root for good.
#pragma once

#include <filesystem>
#include <functional>

namespace testsupport {

class WithoutRoot {
public:
    // Hands `folder` and everything in it to nobody first, so that nobody
    // stands where the test's own user would: owner of its working folder and
    // of the files the test put there.
    explicit WithoutRoot(const std::filesystem::path& folder);
    ~WithoutRoot();
    WithoutRoot(const WithoutRoot&) = delete;
    WithoutRoot& operator=(const WithoutRoot&) = delete;

    // Whether the process gave up root (it ran as root).
    bool droppedRoot() const { return m_dropped; }

private:
    bool m_dropped = false;
};

// Runs `attempt` in a child process, as nobody (user and group) when this
// process runs as root, so that file and device permissions bind it; returns
// the exit status `attempt` returned (0 to 255), or -1 when the child could
// not run it to its end (100 when it could not give up root).
int runWithoutRoot(const std::function<int()>& attempt);

}  // namespace testsupport
