// What the program does before and around creating its window: the check
// for a display to open it on, and the application-wide look.
#pragma once

#include <functional>
#include <string>

class QApplication;

namespace app {

// Looks up an environment variable; null when it is not set.
using EnvironmentLookup = std::function<const char*(const char*)>;

// On Linux and other X11/Wayland systems: false when neither DISPLAY nor
// WAYLAND_DISPLAY is set (non-empty) and QT_QPA_PLATFORM does not choose a
// platform either. Always true on Windows and macOS.
bool displayAvailable(const EnvironmentLookup& lookup);
bool displayAvailable();

// The plain-language note printed instead of opening the window when there
// is no display: it says so and shows how to read a card without one.
std::string noDisplayMessage(const std::string& programName);

// Gives the application the classic "Windows" widget style (group box titles
// on the frame line, sunken memo frame).
void applyWindowStyle(QApplication& application);

}  // namespace app
