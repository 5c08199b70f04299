// Whether the user's session is in use, from Windows' session change
// notifications (WM_WTSSESSION_CHANGE), as plain C++ checked on every
// system. A session that is locked, or disconnected from its console or
// Remote Desktop client, is not: the card events stop polling the reader
// then, so that a page left open there is not told of the next person's
// card. It is in use again once unlocked and connected.
#pragma once

#include <optional>
#include <string>

namespace serve {

// The notification codes (wParam of WM_WTSSESSION_CHANGE; Windows' values).
enum class SessionEvent : unsigned {
    ConsoleConnect = 0x1,
    ConsoleDisconnect = 0x2,
    RemoteConnect = 0x3,
    RemoteDisconnect = 0x4,
    Logon = 0x5,
    Logoff = 0x6,
    Lock = 0x7,
    Unlock = 0x8,
};

class SessionActivity {
public:
    enum class Change { None, Pause, Resume };

    // Takes the notification `code` (any other than the above changes
    // nothing) and tells whether the card events must pause or resume.
    Change update(unsigned code);
    // In use: neither locked nor disconnected. A session starts in use.
    bool active() const { return !m_locked && !m_disconnected; }

private:
    bool m_locked = false;
    bool m_disconnected = false;
};

// The log's line for a notification and the change it made, e.g.
// "session locked: card events paused"; nullopt for a code not above.
std::optional<std::string> sessionEventLogText(unsigned code, SessionActivity::Change change);

}  // namespace serve
