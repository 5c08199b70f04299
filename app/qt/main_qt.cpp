// Start-up: checks for a display, creates the application, loads the reader
// library and photo decoder, creates MainForm, says why a library cannot be
// used, and runs the event loop until the window is closed.
#include <QApplication>
#include <cstdio>
#include <filesystem>

#include "app/qt/mainform_qt.h"
#include "app/qt/messageboxes_qt.h"
#include "app/qt/startup_qt.h"
#include "reader/loadedlibraries.h"

int main(int argc, char* argv[]) {
    if (!app::displayAvailable()) {
        const std::string program =
            argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "idcard-reader";
        std::fputs(app::noDisplayMessage(program).c_str(), stderr);
        return 1;
    }
    QApplication application(argc, argv);
    app::applyWindowStyle(application);
    const reader::ReaderLibrary& library = reader::loadedReaderLibrary();
    app::TMainForm mainForm(library);
    mainForm.show();
    // A library that cannot be used is told at once; every Read tells it again.
    if (!library.problem.empty())
        app::showErrorDisplay(&mainForm, QString::fromStdString(library.problem));
    return application.exec();
}
