// The window tests need one QApplication for the whole run. Without a chosen
// platform they run on "offscreen", so they need no display.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/qt/startup_qt.h"

int main(int argc, char* argv[]) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    app::applyWindowStyle(application);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
