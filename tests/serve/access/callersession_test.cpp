// Which processes the service answers: the decision from the TCP table's
// rows and the sessions (every system), and a refused connection as the
// service answers it, in-process on loopback with a check the test sets
// (Windows' own lookups are tested under Wine by tests/windows).
#include "serve/access/callersession.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <map>
#include <mutex>
#include <thread>

#ifdef __linux__
#include <pwd.h>
#include <unistd.h>

#include "serve/access/sockdiag_linux.h"
#endif

#include "inprocessservice.h"
#include "scriptedlibrary.h"
#include "serve/http/listener.h"
#include "serve/runtime/log.h"
#include "withoutroot.h"

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

const tcp::endpoint kService{net::ip::make_address("127.0.0.1"), 17890};
const tcp::endpoint kCaller{net::ip::make_address("127.0.0.1"), 50123};
const tcp::endpoint kOtherCaller{net::ip::make_address("127.0.0.1"), 50124};
const tcp::endpoint kService6{net::ip::make_address("::1"), 17890};
const tcp::endpoint kCaller6{net::ip::make_address("::1"), 50123};

// Processes 100 and 101 are session 1's, 200 session 2's; 300's is not told.
std::optional<std::uint32_t> sessionOf(std::uint32_t process) {
    static const std::map<std::uint32_t, std::uint32_t> sessions = {
        {100, 1}, {101, 1}, {200, 2}, {4, 0}};
    const auto found = sessions.find(process);
    if (found == sessions.end()) return std::nullopt;
    return found->second;
}

TEST(CallerSession, onlyTheCallersOwnRowInTheServicesSessionIsAdmitted) {
    // The service (process 101) sees its own end of each connection too.
    const serve::TcpConnectionRow serviceSide{kService, kCaller, 101};
    const struct {
        const char* what;
        std::vector<serve::TcpConnectionRow> rows;
        tcp::endpoint peer;
        tcp::endpoint serviceEnd;
        bool allowed;
        std::optional<std::uint32_t> process;
        std::optional<std::uint32_t> session;
    } cases[] = {
        {"a process of the same session",
         {serviceSide, {kCaller, kService, 100}},
         kCaller,
         kService,
         true,
         100,
         1},
        {"a process of another session",
         {serviceSide, {kCaller, kService, 200}},
         kCaller,
         kService,
         false,
         200,
         2},
        {"a process of session 0 (a system service)",
         {{kCaller, kService, 4}},
         kCaller,
         kService,
         false,
         4,
         0},
        {"only the service's own end in the table",
         {serviceSide},
         kCaller,
         kService,
         false,
         std::nullopt,
         std::nullopt},
        {"no owner told (process 0)",
         {serviceSide, {kCaller, kService, 0}},
         kCaller,
         kService,
         false,
         std::nullopt,
         std::nullopt},
        {"a process whose session is not told",
         {{kCaller, kService, 300}},
         kCaller,
         kService,
         false,
         300,
         std::nullopt},
        {"another caller of this session beside one of another",
         {{kOtherCaller, kService, 100}, {kCaller, kService, 200}},
         kCaller,
         kService,
         false,
         200,
         2},
        {"the same port to another service",
         {{kCaller, {kService.address(), 17891}, 100}, {kCaller, kService, 200}},
         kCaller,
         kService,
         false,
         200,
         2},
        {"IPv6, the same session", {{kCaller6, kService6, 100}}, kCaller6, kService6, true, 100, 1},
        {"IPv6 asked, only an IPv4 row with the same ports",
         {{kCaller, kService, 100}},
         kCaller6,
         kService6,
         false,
         std::nullopt,
         std::nullopt},
        {"an empty table", {}, kCaller, kService, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const serve::CallerVerdict verdict =
            serve::judgeCaller(c.rows, c.peer, c.serviceEnd, 1, sessionOf);
        EXPECT_EQ(verdict.allowed, c.allowed);
        EXPECT_EQ(verdict.process, c.process);
        EXPECT_EQ(verdict.session, c.session);
        EXPECT_EQ(verdict.refusal.empty(), c.allowed) << verdict.refusal;
    }
}

TEST(CallerSession, theRefusalsLogLineHoldsNumbersOnly) {
    const std::vector<serve::TcpConnectionRow> rows = {{kCaller, kService, 200}};
    EXPECT_EQ(serve::callerRefusalLogText(serve::judgeCaller(rows, kCaller, kService, 1, sessionOf),
                                          serve::CallerScope::Session, 1),
              "refused a connection from process 200 of session 2: the calling process is of "
              "another session (this service is session 1's)");
    EXPECT_EQ(serve::callerRefusalLogText(serve::judgeCaller({}, kCaller, kService, 1, sessionOf),
                                          serve::CallerScope::Session, 1),
              "refused a connection: no process owns the connection's other end (this service is "
              "session 1's)");
}

TEST(CallerAccount, onlyTheServicesOwnAccountIsAdmittedAndAnUnknownOwnerIsRefused) {
    const struct {
        const char* what;
        std::optional<std::uint32_t> peer;
        bool allowed;
        const char* logLine;
    } cases[] = {
        {"the same account", 1000, true, ""},
        {"another account", 65534, false,
         "refused a connection from account 65534: the calling program runs as another account "
         "(this service is account 1000's)"},
        {"root, when the service is not root's", 0, false,
         "refused a connection from account 0: the calling program runs as another account "
         "(this service is account 1000's)"},
        {"an owner the kernel does not tell", std::nullopt, false,
         "refused a connection: the connection's owner is not known (this service is account "
         "1000's)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const serve::CallerVerdict verdict = serve::judgeCallerAccount(c.peer, 1000);
        EXPECT_EQ(verdict.allowed, c.allowed);
        EXPECT_EQ(verdict.account, c.peer);
        if (!c.allowed) {
            EXPECT_EQ(serve::callerRefusalLogText(verdict, serve::CallerScope::Account, 1000),
                      c.logLine);
        }
    }
}

// The service's listener in this process with `check`, on a free port.
class CheckedListener {
public:
    explicit CheckedListener(serve::CallerJudge judge)
        : CheckedListener(serve::CallerCheck{serve::CallerScope::Session, 1, std::move(judge)}) {}
    explicit CheckedListener(serve::CallerCheck check) {
        std::string error, warning;
        bool inUse = false;
        m_port = m_listener.bind(0, error, warning, inUse);
        EXPECT_NE(m_port, 0) << error;
        m_v6 = warning.empty();
        m_service = std::make_unique<servetest::InProcessService>(m_io, m_port, m_library, m_worker,
                                                                  std::move(check));
        m_listener.start(m_service->service);
        m_thread = std::thread([this] { m_io.run(); });
    }
    ~CheckedListener() {
        net::post(m_io, [this] {
            m_listener.stop();
            m_io.stop();
        });
        m_thread.join();
    }
    int port() const { return m_port; }
    bool hasV6() const { return m_v6; }

private:
    net::io_context m_io;
    serve::Listener m_listener{m_io};
    serve::ReaderWorker m_worker{4};
    reader::ReaderLibrary m_library = readertest::scriptedLibrary();
    std::unique_ptr<servetest::InProcessService> m_service;
    int m_port = 0;
    bool m_v6 = false;
    std::thread m_thread;
};

// `request` on a new connection from `address`; the raw answer, read until
// the service closes the connection. The client's own end in `clientEnd`.
std::string exchange(const std::string& address, int port, const std::string& request,
                     tcp::endpoint& clientEnd) {
    net::io_context io;
    tcp::socket socket(io);
    socket.connect({net::ip::make_address(address), static_cast<unsigned short>(port)});
    clientEnd = socket.local_endpoint();
    net::write(socket, net::buffer(request));
    std::string answer;
    boost::system::error_code error;
    net::read(socket, net::dynamic_buffer(answer), error);
    return answer;
}

TEST(CallerSession, aRefusedCallerGets403WithAJsonErrorAndALogLineAndTheReaderIsNotAsked) {
    std::mutex mutex;
    std::vector<std::pair<tcp::endpoint, tcp::endpoint>> judged;
    std::vector<std::string> logLines;
    readertest::startScript({});
    {
        serve::LogWriter log([&](const serve::LogRecord& record) {
            std::lock_guard lock(mutex);
            logLines.push_back(record.text);
        });
        CheckedListener listener([&](const tcp::endpoint& peer, const tcp::endpoint& serviceEnd) {
            std::lock_guard lock(mutex);
            judged.emplace_back(peer, serviceEnd);
            serve::CallerVerdict verdict;
            verdict.process = 200;
            verdict.session = 2;
            verdict.refusal = "the calling process is of another session";
            return verdict;
        });
        const int port = listener.port();
        const std::string own = "http://127.0.0.1:" + std::to_string(port);
        std::vector<std::string> addresses = {"127.0.0.1"};
        if (listener.hasV6()) addresses.push_back("::1");
        for (const std::string& address : addresses) {
            SCOPED_TRACE(address);
            for (const std::string& request :
                 {"POST /v1/card HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nOrigin: " + own + "\r\nContent-Length: 0\r\n\r\n",
                  "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"}) {
                tcp::endpoint clientEnd;
                const std::string answer = exchange(address, port, request, clientEnd);
                EXPECT_EQ(answer.rfind("HTTP/1.1 403 ", 0), 0u) << answer;
                EXPECT_NE(answer.find("\r\nConnection: close\r\n"), std::string::npos) << answer;
                EXPECT_TRUE(answer.ends_with(
                    "\r\n\r\n{\"error\":{\"message\":\"this service answers only programs of "
                    "the Windows session it runs in\",\"reason\":\"other_session\"}}"))
                    << answer;
                std::lock_guard lock(mutex);
                ASSERT_FALSE(judged.empty());
                EXPECT_EQ(judged.back().first, clientEnd);
                EXPECT_EQ(judged.back().second, tcp::endpoint(net::ip::make_address(address),
                                                              static_cast<unsigned short>(port)));
            }
        }
    }  // the log written out
    EXPECT_TRUE(readertest::callLog().empty());
    const std::string refusal =
        "refused a connection from process 200 of session 2: the calling process is of another "
        "session (this service is session 1's)";
    EXPECT_EQ(std::count(logLines.begin(), logLines.end(), refusal),
              static_cast<long>(judged.size()));
    EXPECT_EQ(
        std::count_if(logLines.begin(), logLines.end(),
                      [](const std::string& line) { return line.find(" 403 ") != line.npos; }),
        static_cast<long>(judged.size()));
}

TEST(CallerSession, anAdmittedCallerIsServedAsBefore) {
    CheckedListener listener([](const tcp::endpoint&, const tcp::endpoint&) {
        serve::CallerVerdict verdict;
        verdict.allowed = true;
        return verdict;
    });
    tcp::endpoint clientEnd;
    const std::string answer =
        exchange("127.0.0.1", listener.port(),
                 "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(listener.port()) +
                     "\r\nConnection: close\r\n\r\n",
                 clientEnd);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 ", 0), 0u) << answer.substr(0, 200);
}

#ifdef __linux__
std::string ownPageRequest(int port) {
    return "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nConnection: close\r\n\r\n";
}

TEST(CallerAccount, theKernelTellsTheAccountOfEachEndOfALoopbackConnection) {
    net::io_context io;
    for (const char* address : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(address);
        boost::system::error_code error;
        tcp::acceptor acceptor(io);
        acceptor.open(net::ip::make_address(address).is_v4() ? tcp::v4() : tcp::v6(), error);
        if (!error) acceptor.bind({net::ip::make_address(address), 0}, error);
        if (error) continue;  // no IPv6 here
        acceptor.listen();
        tcp::socket client(io);
        client.connect(acceptor.local_endpoint());
        tcp::socket served = acceptor.accept();
        EXPECT_EQ(serve::tcpSocketOwner(client.local_endpoint(), served.local_endpoint()),
                  geteuid());
        EXPECT_EQ(serve::tcpSocketOwner(served.local_endpoint(), client.local_endpoint()),
                  geteuid());
        // Ends that make no connection: nothing is told.
        const tcp::endpoint elsewhere{client.local_endpoint().address(), 9};
        EXPECT_EQ(serve::tcpSocketOwner(elsewhere, served.local_endpoint()), std::nullopt);
        EXPECT_EQ(serve::tcpSocketOwner(client.local_endpoint(), elsewhere), std::nullopt);
    }
}

TEST(CallerAccount, anotherAccountIsRefusedWhereTheServicesOwnIsServed) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to call as nobody";
    std::mutex mutex;
    std::vector<std::string> logLines;
    {
        serve::LogWriter log([&](const serve::LogRecord& record) {
            std::lock_guard lock(mutex);
            logLines.push_back(record.text);
        });
        CheckedListener listener(serve::sameAccountCallers());
        const int port = listener.port();
        std::vector<std::string> addresses = {"127.0.0.1"};
        if (listener.hasV6()) addresses.push_back("::1");
        for (const std::string& address : addresses) {
            SCOPED_TRACE(address);
            tcp::endpoint clientEnd;
            const std::string owners = exchange(address, port, ownPageRequest(port), clientEnd);
            EXPECT_EQ(owners.rfind("HTTP/1.1 200 ", 0), 0u) << owners.substr(0, 200);

            // The same request from a process running as nobody.
            const int nobodys = testsupport::runWithoutRoot([&] {
                tcp::endpoint end;
                const std::string answer = exchange(address, port, ownPageRequest(port), end);
                const bool refused = answer.rfind("HTTP/1.1 403 ", 0) == 0 &&
                                     answer.ends_with(
                                         "\r\n\r\n{\"error\":{\"message\":\"this service answers "
                                         "only programs of the account it runs as\",\"reason\":"
                                         "\"other_user\"}}");
                return refused ? 0 : 1;
            });
            EXPECT_EQ(nobodys, 0) << "nobody was not refused with other_user";
        }
    }
    const std::string refusal = "refused a connection from account " +
                                std::to_string(getpwnam("nobody")->pw_uid) +
                                ": the calling program runs as another account (this service is "
                                "account 0's)";
    EXPECT_GE(std::count(logLines.begin(), logLines.end(), refusal), 1) << [&] {
        std::string all;
        for (const std::string& line : logLines) all += line + "\n";
        return all;
    }();
}

TEST(CallerAccount, manyConnectionsAtOnceAreEachJudgedAndServed) {
    CheckedListener listener(serve::sameAccountCallers());
    const int port = listener.port();
    constexpr int kClients = 4;
    constexpr int kEach = 50;
    std::atomic<int> served{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c)
        clients.emplace_back([&] {
            for (int i = 0; i < kEach; ++i) {
                tcp::endpoint end;
                const std::string answer = exchange("127.0.0.1", port, ownPageRequest(port), end);
                if (answer.rfind("HTTP/1.1 200 ", 0) == 0) ++served;
            }
        });
    for (std::thread& client : clients) client.join();
    EXPECT_EQ(served.load(), kClients * kEach);
}
#endif

}  // namespace
