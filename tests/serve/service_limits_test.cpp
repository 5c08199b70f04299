// idcard-serve's bounds, as a program over real HTTP on loopback: bodies
// of untold length, malformed and oversize requests, clients that never
// finish, connections past the cap, endless chunk extensions and event
// sessions giving their connections back. Each ends with the service
// still answering.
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

// A body whose length cannot be told (a transfer coding other than chunked
// alone) ends the connection with 400: nothing after it is taken for a next
// request, and the reader is untouched.
TEST_F(ServiceTest, transferCodingOtherThanChunkedAloneIsRefusedAndNothingAfterItIsRead) {
    BarePty reader;
    RunningService service = startService(
        {"--port", "COM3"}, {{"SDTAPI_PORT_3", reader.path()}, {"SDTAPI_TIMEOUT_MS", "100"}});
    const std::string read =
        "POST /v1/card HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(service.port) +
        "\r\nOrigin: " + service.ownOrigin() + "\r\n";
    for (const std::string codings : {
             "Transfer-Encoding: gzip\r\n",
             "Transfer-Encoding: identity\r\n",
             "Transfer-Encoding: chunked, chunked\r\n",
             "Transfer-Encoding: gzip, chunked\r\n",
             "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n",
         }) {
        const std::string answer = rawExchange(
            service.port, read + codings + "\r\n0\r\n\r\n" + read + "Content-Length: 0\r\n\r\n",
            3000);
        EXPECT_EQ(rawStatus(answer), 400) << codings;
        EXPECT_EQ(answer.find("HTTP/1.1", 1), std::string::npos) << codings;  // one answer only
    }
    EXPECT_EQ(reader.bytesWithin(300), 0u);
}

TEST_F(ServiceTest, malformedAndOversizeRequestsGetA4xxAndTheServiceGoesOn) {
    RunningService service = startService();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(service.port) + "\r\n";
    const std::string origin = "Origin: " + service.ownOrigin() + "\r\n";
    struct Case {
        std::string name, bytes;
        int status;
    };
    for (const Case& c : std::vector<Case>{
             {"garbage", "GARBAGE\r\n\r\n", 400},
             {"binary", std::string("\x00\x01\x02\xff\r\n\r\n", 8), 400},
             {"bad version", "GET / HTTP/9.9\r\n" + host + "\r\n", 400},
             {"bad length",
              "POST /v1/card HTTP/1.1\r\n" + host + origin + "Content-Length: abc\r\n\r\n", 400},
             {"bad chunk",
              "POST /v1/card HTTP/1.1\r\n" + host + origin +
                  "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
              400},
             {"huge header",
              "GET / HTTP/1.1\r\n" + host + "X-Filler: " + std::string(20000, 'a') + "\r\n\r\n",
              431},
             {"many headers",
              "GET / HTTP/1.1\r\n" + host +
                  [] {
                      std::string many;
                      for (int i = 0; i < 1000; ++i) many += "X-" + std::to_string(i) + ": v\r\n";
                      return many;
                  }() +
                  "\r\n",
              431},
             {"huge body",
              "POST /v1/card HTTP/1.1\r\n" + host + origin + "Content-Length: 100000\r\n\r\n" +
                  std::string(100000, 'b'),
              413},
             {"huge chunked body",
              "POST /v1/card HTTP/1.1\r\n" + host + origin +
                  "Transfer-Encoding: chunked\r\n\r\n4000\r\n" + std::string(0x4000, 'c') + "\r\n",
              413},
             {"two hosts", "GET / HTTP/1.1\r\n" + host + "Host: evil.example\r\n\r\n", 403},
             {"two origins",
              "GET /v1/status HTTP/1.1\r\n" + host + origin +
                  "Origin: https://evil.example\r\n\r\n",
              403},
             {"unknown path", "GET /v1/nothing HTTP/1.1\r\n" + host + origin + "\r\n", 404},
             {"outside api", "GET /etc/passwd HTTP/1.1\r\n" + host + "\r\n", 404},
             {"wrong method", "DELETE /v1/card HTTP/1.1\r\n" + host + origin + "\r\n", 405},
             {"read by GET", "GET /v1/card HTTP/1.1\r\n" + host + origin + "\r\n", 405},
             {"events without upgrade", "GET /v1/events HTTP/1.1\r\n" + host + origin + "\r\n",
              426},
         }) {
        const std::string answer = rawAnswer(service.port, c.bytes);
        EXPECT_EQ(rawStatus(answer), c.status) << c.name << ": " << answer.substr(0, 60);
    }
    EXPECT_TRUE(service.process->running());
    EXPECT_EQ(request(service.port, "POST", "/v1/card", service.allowed()).status, 200);
}

TEST_F(ServiceTest, clientThatNeverFinishesItsRequestIsCutOffWhileOthersAreServed) {
    RunningService service = startService({"--timeout", "1"});
    const std::string host = "Host: 127.0.0.1:" + std::to_string(service.port) + "\r\n";
    auto headersUnfinished = std::async(std::launch::async, [&] {
        return rawExchange(service.port, "POST /v1/card HTTP/1.1\r\n" + host, 8000);
    });
    auto bodyUnfinished = std::async(std::launch::async, [&] {
        return rawExchange(service.port,
                           "POST /v1/card HTTP/1.1\r\n" + host + "Origin: " + service.ownOrigin() +
                               "\r\nContent-Length: 10\r\n\r\nab",
                           8000);
    });
    EXPECT_EQ(request(service.port, "POST", "/v1/card", service.allowed()).status, 200);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(headersUnfinished.get(), "");  // closed without an answer, and not after 8 s
    EXPECT_EQ(bodyUnfinished.get(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(7));
    EXPECT_EQ(request(service.port, "GET", "/v1/status", service.allowed()).status, 200);
}

TEST_F(ServiceTest, connectionsBeyondTheCapAreClosedAndTheServiceRecovers) {
    RunningService service = startService({"--timeout", "30"});
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> idle;
    boost::asio::io_context io;
    for (int i = 0; i < 64; ++i) {
        auto socket = std::make_unique<boost::asio::ip::tcp::socket>(io);
        socket->connect(
            {boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(service.port)});
        idle.push_back(std::move(socket));
    }
    EXPECT_EQ(request(service.port, "GET", "/v1/status", service.allowed()).status, 0);
    idle.clear();
    Reply reply;
    for (int attempt = 0; attempt < 50 && reply.status == 0; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        reply = request(service.port, "GET", "/v1/status", service.allowed());
    }
    EXPECT_EQ(reply.status, 200);
}

// The service's resident memory, in KiB.
long residentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// A request whose chunk extension or trailer never ends is cut off at the
// bound of one request: a 4xx or a closed connection, the service's memory
// growing by no more than a few MiB.
TEST_F(ServiceTest, endlessChunkExtensionOrTrailerIsCutOff) {
    if (std::getenv("IDCARD_SERVE_UNDER_TEST")) GTEST_SKIP() << "measures the Linux process";
    RunningService service = startService();
    const std::string head =
        "POST /v1/card HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(service.port) +
        "\r\nOrigin: " + service.ownOrigin() + "\r\nTransfer-Encoding: chunked\r\n\r\n";
    for (const std::string& opening : {head + "0\r\nX: ", head + "1;ext="}) {
        const long before = residentKiB(service.process->pid());
        boost::asio::io_context io;
        boost::asio::ip::tcp::socket socket(io);
        socket.connect(
            {boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(service.port)});
        boost::system::error_code error;
        boost::asio::write(socket, boost::asio::buffer(opening), error);
        const std::string endless(64 * 1024, 'a');
        std::size_t sent = 0;
        for (; !error && sent < 64u * 1024 * 1024; sent += endless.size())
            boost::asio::write(socket, boost::asio::buffer(endless), error);
        EXPECT_TRUE(error) << "64 MiB taken without a word";
        const long after = residentKiB(service.process->pid());
        EXPECT_LT(after - before, 4 * 1024) << "KiB before " << before << ", after " << after;
        EXPECT_EQ(request(service.port, "GET", "/v1/status", service.allowed()).status, 200);
    }
}

// However an event session ends (closed by its client, refused at the
// handshake by the service or by the WebSocket rules), its connection counts
// no more: more of them than the cap one after another, then more than half
// the cap open at once, and the service still answers.
TEST_F(ServiceTest, eventSessionsGiveTheirConnectionBackHoweverTheyEnd) {
    RunningService service = startService();
    const std::string wrongVersion =
        "GET /v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(service.port) +
        "\r\nOrigin: " + service.ownOrigin() +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 12\r\n\r\n";
    for (int i = 0; i < 100; ++i) {
        if (i % 3 == 0)
            EXPECT_TRUE(EventClient(service.port, service.ownOrigin()).ok()) << i;
        else if (i % 3 == 1)
            EXPECT_EQ(rawStatus(rawExchange(service.port, wrongVersion)), 426) << i;
        else
            EXPECT_EQ(EventClient(service.port, "https://evil.example").refusedStatus(), 403) << i;
    }
    std::vector<std::unique_ptr<EventClient>> open;
    for (int i = 0; i < 40; ++i) {
        open.push_back(std::make_unique<EventClient>(service.port, service.ownOrigin()));
        EXPECT_TRUE(open.back()->ok()) << i;
    }
    EXPECT_EQ(request(service.port, "GET", "/v1/status", service.allowed()).status, 200);
    EXPECT_EQ(request(service.port, "POST", "/v1/card", service.allowed()).status, 200);
}

}  // namespace
}  // namespace servetest
