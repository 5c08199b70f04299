#include "app/qt/startup_qt.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>
#include <cstdlib>

namespace app {
namespace {

bool isSet(const EnvironmentLookup& lookup, const char* name) {
    const char* value = lookup(name);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

bool displayAvailable(const EnvironmentLookup& lookup) {
#if defined(_WIN32) || defined(__APPLE__)
    (void)lookup;
    return true;
#else
    return isSet(lookup, "DISPLAY") || isSet(lookup, "WAYLAND_DISPLAY") ||
           isSet(lookup, "QT_QPA_PLATFORM");
#endif
}

bool displayAvailable() {
    return displayAvailable([](const char* name) { return std::getenv(name); });
}

std::string noDisplayMessage(const std::string& programName) {
    return programName +
           ": there is no display to open the window on "
           "(neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
           "To read a card without a window, use the command-line reader:\n"
           "    idcard-read --port usb\n"
           "To open the window on a virtual display, run it under xvfb-run.\n";
}

void applyWindowStyle(QApplication& application) {
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows")))
        application.setStyle(style);
}

}  // namespace app
