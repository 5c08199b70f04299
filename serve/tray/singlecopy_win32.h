// One copy of the service in the notification area per user session. The
// copy that holds the session's mutex owns the window of
// trayinterface_win32.h.
#pragma once

#include <windows.h>

#include "serve/tray/trayinterface_win32.h"

namespace serve {

// The mutex that makes this copy the session's one, held while it lives.
class SessionCopy {
public:
    SessionCopy();
    ~SessionCopy();
    SessionCopy(const SessionCopy&) = delete;
    SessionCopy& operator=(const SessionCopy&) = delete;

    // False when another copy in this session got there first.
    bool first() const { return m_first; }

private:
    HANDLE m_mutex = nullptr;
    bool m_first = true;
};

// The port the session's other copy serves on, asked of its window; waits
// up to `waitMs` for one that is still starting. 0 when none answers.
int runningCopyPort(DWORD waitMs);

}  // namespace serve
