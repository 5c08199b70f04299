// The listener when accepting fails: out of file descriptors it pauses
// between tries (100 ms doubling to 1 s), logs once per episode rather
// than at every try, and accepts again once descriptors are free.
#include "serve/http/listener.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <mutex>
#include <thread>

#include "inprocessservice.h"
#include "scriptedlibrary.h"
#include "serve/runtime/log.h"

#ifdef __linux__
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#endif

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using std::chrono::milliseconds;

TEST(ListenerPause, growsFrom100MsAndStaysAtOneSecond) {
    const std::pair<int, milliseconds> cases[] = {
        {1, milliseconds(100)}, {2, milliseconds(200)},  {3, milliseconds(400)},
        {4, milliseconds(800)}, {5, milliseconds(1000)}, {50, milliseconds(1000)}};
    for (const auto& [failures, pause] : cases)
        EXPECT_EQ(serve::Listener::acceptPause(failures), pause) << failures << " failures";
}

#ifdef __linux__
// A port another program holds is named with its holder: program, process
// and account (here this very test program).
TEST(ListenerPortInUse, namesTheProgramProcessAndAccountHoldingIt) {
    net::io_context io;
    tcp::acceptor holder(io, {net::ip::address_v4::loopback(), 0});
    const int port = holder.local_endpoint().port();
    serve::Listener listener(io);
    std::string error, warning;
    bool inUse = false;
    EXPECT_EQ(listener.bind(port, error, warning, inUse), 0);
    EXPECT_TRUE(inUse);
    std::string program;
    std::ifstream("/proc/self/comm") >> program;
    const passwd* account = getpwuid(geteuid());
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(error, "cannot listen on 127.0.0.1:" + std::to_string(port) +
                         ": Address already in use, held by " + program + " (process " +
                         std::to_string(getpid()) + ") of account " + account->pw_name + " (" +
                         std::to_string(geteuid()) + ")");
}

int openDescriptors() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST(ListenerOutOfDescriptors, pausesAndLogsOnceThenAcceptsAgain) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer build has UBSan's vptr check, which proves an object's
    // dynamic type by writing its vtable through a pipe: with no descriptor
    // left, pipe2() fails (EMFILE) and it reports any type it had not yet
    // seen as "invalid vptr". The plain and arm64 builds run this test.
    GTEST_SKIP() << "UBSan's vptr check needs descriptors this test takes away";
#endif
    std::mutex mutex;
    std::vector<std::string> lines;
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    {
        serve::LogWriter log([&](const serve::LogRecord& record) {
            std::lock_guard lock(mutex);
            lines.push_back(record.text);
        });
        net::io_context io;
        serve::Listener listener(io);
        std::string error, warning;
        bool inUse = false;
        const int port = listener.bind(0, error, warning, inUse);
        ASSERT_NE(port, 0) << error;
        serve::ReaderWorker worker(4);
        const reader::ReaderLibrary library = readertest::scriptedLibrary();
        servetest::InProcessService parts(io, port, library, worker);
        listener.start(parts.service);
        std::thread serving([&io] { io.run(); });
        const auto logged = [&](const std::string& start) {
            std::lock_guard lock(mutex);
            return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                return line.rfind(start, 0) == 0;
            });
        };

        // Clients in this process take the descriptors left, so that the
        // service's next accept finds none.
        net::io_context clientIo;
        // The client side's reactor made now, while descriptors are free:
        // made on the first socket, it could not be once they are gone.
        tcp::socket first(clientIo);
        first.open(tcp::v4());
        first.close();
        // Opened now and connected only once none is left: a connection
        // then waits that the service cannot take, whichever side took the
        // last descriptor.
        tcp::socket last(clientIo);
        last.open(tcp::v4());
        std::vector<std::unique_ptr<tcp::socket>> clients;
        rlimit few = before;
        few.rlim_cur = static_cast<rlim_t>(openDescriptors() + 8);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
        for (;;) {
            auto client = std::make_unique<tcp::socket>(clientIo);
            boost::system::error_code failed;
            client->connect({net::ip::address_v4::loopback(), static_cast<unsigned short>(port)},
                            failed);
            if (failed) break;
            clients.push_back(std::move(client));
        }
        last.connect({net::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
        // The log is written on a thread of its own: a line is waited for.
        const auto waitForLine = [&](const std::string& start) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (logged(start) == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(milliseconds(20));
        };
        // The episode: its line once, however many tries it takes.
        waitForLine("cannot accept a connection: ");
        ASSERT_EQ(logged("cannot accept a connection: "), 1);
        std::this_thread::sleep_for(milliseconds(1500));  // three tries or more
        EXPECT_EQ(logged("cannot accept a connection: "), 1);

        clients.clear();
        last.close();
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
        // Served again: a request gets its answer.
        tcp::socket socket(clientIo);
        socket.connect({net::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
        net::write(socket, net::buffer("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                       "\r\nConnection: close\r\n\r\n"));
        std::string answer;
        boost::system::error_code ended;
        net::read(socket, net::dynamic_buffer(answer), ended);
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer.substr(0, 200);
        waitForLine("accepting connections again after ");
        EXPECT_EQ(logged("accepting connections again after "), 1);

        net::post(io, [&] {
            listener.stop();
            io.stop();
        });
        serving.join();
        worker.stop();
    }
    setrlimit(RLIMIT_NOFILE, &before);
}
#endif

}  // namespace
