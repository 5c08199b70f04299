// idcard-serve as a program from start to end: its access log of
// handshakes, a log output that stalls, a second copy on the port in use,
// bad command lines and configuration files, the reader settings' problems
// told at start, and SIGTERM while a reader call is stuck.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/write.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "barepty.h"
#include "servicefixture.h"

namespace servetest {
namespace {

// The access log holds the status a handshake was answered with.
std::size_t lineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The first whole line of `text` after its first `skip` lines that holds `part`; "" if none.
std::string firstLineWith(const std::string& text, std::size_t skip, const std::string& part) {
    std::size_t start = 0;
    for (std::size_t line = 0; start < text.size(); ++line) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) break;
        const std::string whole = text.substr(start, end - start);
        if (line >= skip && whole.find(part) != std::string::npos) return whole;
        start = end + 1;
    }
    return "";
}

TEST_F(ServiceTest, eventHandshakesAreLoggedWithTheStatusSent) {
    RunningService service = startService();
    const std::string upgrade =
        "GET /v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(service.port) +
        "\r\nOrigin: " + service.ownOrigin() + "\r\n";
    const std::string websocket = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    struct Case {
        std::string name, headers;
        int status;
    };
    for (const Case& c : std::vector<Case>{
             {"accepted", websocket + key + "Sec-WebSocket-Version: 13\r\n", 101},
             {"wrong version", websocket + key + "Sec-WebSocket-Version: 12\r\n", 426},
             {"no key", websocket + "Sec-WebSocket-Version: 13\r\n", 400},
             {"key too long",
              websocket + "Sec-WebSocket-Key: " + std::string(40, 'A') +
                  "\r\nSec-WebSocket-Version: 13\r\n",
              400},
             {"no upgrade", key, 426},
         }) {
        const std::size_t linesBefore = lineCount(service.process->errorOutput());
        const std::string answer = rawAnswer(service.port, upgrade + c.headers + "\r\n");
        EXPECT_EQ(rawStatus(answer), c.status) << c.name;
        // The line is written once the answer is sent: it may come a moment
        // after the answer does, and lines written before it (the start's,
        // read from another pipe than the address) may come late too.
        std::string line;
        for (int wait = 0; wait < 1000 && line.empty(); ++wait) {
            line = firstLineWith(service.process->errorOutput(), linesBefore, " /v1/events ");
            if (line.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_FALSE(line.empty())
            << c.name << ": nothing logged for /v1/events in " << service.process->errorOutput();
        EXPECT_NE(line.find(" /v1/events " + std::to_string(c.status) + " "), std::string::npos)
            << c.name << ": " << line;
    }
}

// A log output that stops taking lines (a Windows console held in selection
// mode; here a pipe nobody reads) never holds up serving, and the lines
// come out once it takes them again.
TEST_F(ServiceTest, aStalledLogOutputNeverHoldsUpServing) {
    const std::filesystem::path fifo = dir() / "stalled-log";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const int logReader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // held, unread for now
    ASSERT_GE(logReader, 0);
    ChildProgram service(
        "/bin/sh", {"-c", "exec \"$0\" --listen 0 2>\"$1\"", IDCARD_SERVE_PROGRAM, fifo.string()},
        {{"XDG_CONFIG_HOME", (dir() / "config").string()}});
    const int port = portFromAddressLine(service.readLine());
    ASSERT_NE(port, 0);
    // Far more lines than the pipe holds (64 KiB, about 1,000 lines).
    constexpr int kRequests = 3000;
    for (int i = 0; i < kRequests; ++i)
        ASSERT_EQ(request(port, "GET", "/v1/client.js").status, 200) << "request " << i;

    std::string log;
    int logged = 0;
    for (int idle = 0; idle < 100 && logged < kRequests;) {
        char chunk[65536];
        const ssize_t count = read(logReader, chunk, sizeof chunk);
        if (count <= 0) {
            ++idle;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        log.append(chunk, static_cast<std::size_t>(count));
        logged = 0;
        for (auto at = log.find(" /v1/client.js 200 "); at != std::string::npos;
             at = log.find(" /v1/client.js 200 ", at + 1))
            ++logged;
    }
    close(logReader);
    EXPECT_EQ(logged, kRequests);
}

// A second copy on the port in use does not start: it says which port and
// exits with a non-zero status, and the first goes on.
TEST_F(ServiceTest, secondCopyOnThePortInUseExitsNamingIt) {
    RunningService first = startService();
    const std::string port = std::to_string(first.port);
    const auto second = runService({"--listen", port});
    EXPECT_EQ(second->readLine(), "");
    EXPECT_NE(second->wait(), 0);
    EXPECT_NE(second->errorOutput().find(":" + port), std::string::npos) << second->errorOutput();
    EXPECT_EQ(request(first.port, "GET", "/v1/status", first.allowed()).status, 200);
}

TEST_F(ServiceTest, refusesBadCommandLinesAndConfigurationFiles) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--allow-origin", "*"},
          {"--listen", "99999"},
          {"--port", "COM99"}}) {
        ChildProgram program(IDCARD_SERVE_PROGRAM, arguments);
        EXPECT_EQ(program.readLine(5000), "") << arguments[0];
        EXPECT_NE(program.errorOutput().find("idcard-serve: "), std::string::npos);
    }
    std::ofstream(dir() / "bad.conf") << "allow-origin = *\n";
    ChildProgram badConfig(IDCARD_SERVE_PROGRAM,
                           {"--listen", "0", "--config", (dir() / "bad.conf").string()});
    EXPECT_EQ(badConfig.readLine(5000), "");
    EXPECT_NE(badConfig.errorOutput().find("bad.conf\" line 1"), std::string::npos)
        << badConfig.errorOutput();
}

// A malformed line in the reader library's settings file is told when the
// service starts, which goes on.
TEST_F(ServiceTest, toldTheReaderSettingsFilesProblemsAtStart) {
    const auto settings = dir() / "config" / "idcard-reader" / "sdtapi.conf";
    std::filesystem::create_directories(settings.parent_path());
    std::ofstream(settings) << "# COM3\nSDTAPI_PORT_3 /dev/ttyS9\n";
    RunningService service = startService();
    EXPECT_EQ(request(service.port, "GET", "/v1/status", service.allowed()).status, 200);
    EXPECT_EQ(service.process->stop(), 0);
    const std::string told =
        "idcard-serve: " + settings.string() + " line 2: expected NAME=VALUE\n";
    EXPECT_EQ(service.process->errorOutput().rfind(told, 0), 0u) << service.process->errorOutput();
}

// SIGTERM while a read is stuck in the reader library (a maker's library
// whose call never returns): the service ends all the same, about 2 s
// later, and its exit status and last line say it left the call behind.
TEST_F(ServiceTest, stopsOnSigtermWhileAReaderCallIsStuck) {
    const std::filesystem::path entered = dir() / "entered";
    RunningService service = startService(
        {"--port", "usb"}, {{"IDCARD_READER_LIBDIR", std::string(IDCARD_STANDINS_DIR) + "/hanging"},
                            {"STANDIN_ENTERED", entered.string()}});
    auto stuck = std::async(std::launch::async, [&] {
        return request(service.port, "POST", "/v1/card", service.allowed());
    });
    for (int i = 0; i < 3000 && !std::filesystem::exists(entered); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(std::filesystem::exists(entered)) << "the read never reached the library";
    const std::optional<int> status = service.process->stopWithin(30'000);
    ASSERT_TRUE(status) << "still running 30 s after SIGTERM (killed): "
                        << service.process->errorOutput();
    EXPECT_EQ(*status, 3);
    EXPECT_NE(service.process->errorOutput().find(
                  "idcard-serve: stopped; a reader call did not end within 2 s and was left "
                  "behind\n"),
              std::string::npos)
        << service.process->errorOutput();
    stuck.wait();
}

}  // namespace
}  // namespace servetest
