// File permissions bind the superuser only through another identity: while a
// WithoutRoot is in scope, a process running as root acts as "nobody" (real
// and effective user and group), so that a read-only file stays unwritable to
// the code under test, in this process and in the programs it starts. For
// any other user it changes nothing. Linux (setresuid).
#pragma once

#include <filesystem>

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

}  // namespace testsupport
