// Start-up: checks for a display, creates the application and MainForm, and
// runs the event loop until the window is closed.
#include <QApplication>
#include <cstdio>
#include <filesystem>

#include "app/mainform.h"
#include "app/startup.h"
#include "reader/readerlibrary.h"

int main(int argc, char* argv[]) {
    if (!app::displayAvailable()) {
        const std::string program =
            argc > 0 ? std::filesystem::path(argv[0]).filename().string() : "idcard-reader";
        std::fputs(app::noDisplayMessage(program).c_str(), stderr);
        return 1;
    }
    QApplication application(argc, argv);
    app::applyWindowStyle(application);
    TMainForm mainForm(reader::linkedReaderLibrary());
    mainForm.show();
    return application.exec();
}
