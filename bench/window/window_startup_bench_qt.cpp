// Times the Qt window's start-up: from starting a process to the end of
// MainForm's first paint. The program starts itself --runs times as a child
// that does what idcard-reader's main() does (application, style, MainForm,
// show) and reports the monotonic clock's time at the end of the first
// paint through a pipe; the parent prints the median, least and greatest.
//   window_startup_bench [--runs N]   (needs an X display)
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/qt/mainform_qt.h"
#include "app/qt/startup_qt.h"
#include "reader/readerlibrary.h"

extern char** environ;

namespace {

long long nowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// Reports the time once the watched window's first paint has been handled.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(int fd) : m_fd(fd) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_done) {
            m_done = true;
            QObject::eventFilter(watched, event);
            QMetaObject::invokeMethod(
                this,
                [this] {
                    const std::string line = std::to_string(nowNs()) + "\n";
                    (void)!write(m_fd, line.data(), line.size());
                    QApplication::quit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    int m_fd;
    bool m_done = false;
};

int child(int argc, char* argv[], int fd) {
    QApplication application(argc, argv);
    app::applyWindowStyle(application);
    app::TMainForm mainForm(reader::loadedReaderLibrary());
    FirstPaint firstPaint(fd);
    mainForm.installEventFilter(&firstPaint);
    mainForm.show();
    return application.exec();
}

}  // namespace

int main(int argc, char* argv[]) {
    if (argc == 3 && std::strcmp(argv[1], "--child") == 0)
        return child(argc, argv, std::atoi(argv[2]));

    int runs = 20;
    if (argc == 3 && std::strcmp(argv[1], "--runs") == 0) runs = std::max(1, std::atoi(argv[2]));
    std::vector<double> millis;
    for (int run = 0; run < runs; ++run) {
        int pipeFds[2];
        if (pipe(pipeFds) != 0) return 1;
        const std::string fd = std::to_string(pipeFds[1]);
        char* childArgs[] = {argv[0], const_cast<char*>("--child"), const_cast<char*>(fd.c_str()),
                             nullptr};
        const long long start = nowNs();
        pid_t pid = 0;
        if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, childArgs, environ) != 0)
            return 1;
        close(pipeFds[1]);
        char line[64] = {};
        const ssize_t got = read(pipeFds[0], line, sizeof line - 1);
        close(pipeFds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        if (got <= 0) {
            std::fprintf(stderr, "window_startup_bench: the window did not paint (no display?)\n");
            return 1;
        }
        millis.push_back((std::atoll(line) - start) / 1e6);
    }
    std::sort(millis.begin(), millis.end());
    std::printf(
        "Qt window, start to first paint over %d starts: median %.1f ms "
        "(least %.1f, greatest %.1f)\n",
        runs, millis[millis.size() / 2], millis.front(), millis.back());
    return 0;
}
