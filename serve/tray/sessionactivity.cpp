#include "serve/tray/sessionactivity.h"

namespace serve {

SessionActivity::Change SessionActivity::update(unsigned code) {
    const bool wasActive = active();
    switch (static_cast<SessionEvent>(code)) {
        case SessionEvent::Lock:
            m_locked = true;
            break;
        case SessionEvent::Unlock:
            m_locked = false;
            break;
        case SessionEvent::ConsoleDisconnect:
        case SessionEvent::RemoteDisconnect:
            m_disconnected = true;
            break;
        case SessionEvent::ConsoleConnect:
        case SessionEvent::RemoteConnect:
            m_disconnected = false;
            break;
        default:
            return Change::None;
    }
    if (wasActive && !active()) return Change::Pause;
    if (!wasActive && active()) return Change::Resume;
    return Change::None;
}

std::optional<std::string> sessionEventLogText(unsigned code, SessionActivity::Change change) {
    std::string event;
    switch (static_cast<SessionEvent>(code)) {
        case SessionEvent::Lock:
            event = "session locked";
            break;
        case SessionEvent::Unlock:
            event = "session unlocked";
            break;
        case SessionEvent::ConsoleDisconnect:
            event = "session disconnected from the console";
            break;
        case SessionEvent::RemoteDisconnect:
            event = "session disconnected from its remote client";
            break;
        case SessionEvent::ConsoleConnect:
            event = "session connected to the console";
            break;
        case SessionEvent::RemoteConnect:
            event = "session connected from a remote client";
            break;
        default:
            return std::nullopt;
    }
    switch (change) {
        case SessionActivity::Change::Pause:
            return event + ": card events paused";
        case SessionActivity::Change::Resume:
            return event + ": card events resumed";
        case SessionActivity::Change::None:
            break;
    }
    return event;
}

}  // namespace serve
