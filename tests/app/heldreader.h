// A reader library for the window tests whose reader has not answered yet:
// its first call, the security module query, does not return until the test
// releases it, and then fails with result 2 (no answer in time). The other
// functions fail with result 1 and are not reached on USB. Counts the
// queries, so a test can tell how many reads started. A query made on the
// thread that made the HeldReader (the window's) is not held, so that a
// window reading on its own thread fails its test instead of hanging it.
#pragma once

#include "reader/readerlibrary.h"

namespace apptest {

class HeldReader {
public:
    // One at a time: the library's functions share its state.
    HeldReader();
    HeldReader(const HeldReader&) = delete;
    HeldReader& operator=(const HeldReader&) = delete;
    // Releases the query, so that no read stays held.
    ~HeldReader();

    const reader::ReaderLibrary& library() const { return m_library; }

    // Waits until the query has been entered `count` times in all.
    void waitForQueries(int count);
    int queries();
    // Lets the held query, and every later one, return.
    void release();

private:
    reader::ReaderLibrary m_library;
};

}  // namespace apptest
