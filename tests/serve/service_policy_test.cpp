// Who idcard-serve answers, as a program over real HTTP on loopback: Host
// and Origin refused before the reader is touched (a bare pty stands for
// it), CORS for the allowed origin only, and refused callers holding none
// of its connections.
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

TEST_F(ServiceTest, refusedHostAndOriginGet403AndNeverReachTheReader) {
    BarePty reader;
    RunningService service =
        startService({"--port", "COM3", "--allow-origin", "https://desk.example.org"},
                     {{"SDTAPI_PORT_3", reader.path()}, {"SDTAPI_TIMEOUT_MS", "100"}});
    const std::string port = std::to_string(service.port);
    // A refused Origin that a browser could send gets the CORS header for
    // itself on the refusal, so that its page can read the 403; no other
    // refused caller gets one.
    const std::string otherPort = "http://127.0.0.1:" + std::to_string(service.port + 1);
    struct Refused {
        std::string method, target;
        Headers headers;
        std::string cors;  // the Access-Control-Allow-Origin expected, "" none
    };
    for (const Refused& r : std::vector<Refused>{
             {"POST",
              "/v1/card",
              {{"Host", "evil.example:" + port}, {"Origin", service.ownOrigin()}},
              ""},
             {"POST",
              "/v1/card",
              {{"Host", "localhost.evil.example:" + port}, {"Origin", "https://desk.example.org"}},
              ""},
             {"POST", "/v1/card", {{"Host", "127.0.0.1:1"}, {"Origin", service.ownOrigin()}}, ""},
             {"POST", "/v1/card", {{"Host", ""}, {"Origin", service.ownOrigin()}}, ""},
             {"POST",
              "/v1/card",
              {{"Host", "evil.example:" + port}, {"Origin", "https://evil.example"}},
              ""},
             {"POST", "/v1/card", {}, ""},
             {"POST", "/v1/card", {{"Origin", "null"}}, ""},
             {"POST", "/v1/card", {{"Origin", "https://evil.example"}}, "https://evil.example"},
             {"POST",
              "/v1/card",
              {{"Origin", "http://desk.example.org"}},
              "http://desk.example.org"},
             {"POST",
              "/v1/card",
              {{"Origin", "https://desk.example.org:8443"}},
              "https://desk.example.org:8443"},
             {"POST",
              "/v1/card",
              {{"Origin", "https://desk.example.org.evil.example"}},
              "https://desk.example.org.evil.example"},
             {"POST", "/v1/card", {{"Origin", otherPort}}, otherPort},
             // Not how a browser serialises an origin: no CORS header.
             {"POST", "/v1/card", {{"Origin", "https://EVIL.example"}}, ""},
             {"POST", "/v1/card", {{"Origin", "https://evil.example:443"}}, ""},
             {"POST", "/v1/card", {{"Origin", "https://evil.example/path"}}, ""},
             {"POST", "/v1/card", {{"Sec-Fetch-Site", "cross-site"}}, ""},
             // A browser always sends Origin with a POST, same-origin or not.
             {"POST", "/v1/card", {{"Sec-Fetch-Site", "same-origin"}}, ""},
             {"GET", "/v1/status", {{"Origin", "https://evil.example"}}, "https://evil.example"},
             {"GET", "/v1/status", {}, ""},
             {"GET", "/v1/unknown", {{"Origin", "https://evil.example"}}, "https://evil.example"},
             {"OPTIONS",
              "/v1/card",
              {{"Origin", "https://evil.example"}, {"Access-Control-Request-Method", "POST"}},
              "https://evil.example"},
         }) {
        const Reply reply = request(service.port, r.method, r.target, r.headers);
        EXPECT_EQ(reply.status, 403) << r.method << " " << r.target;
        EXPECT_EQ(reply.header("access-control-allow-origin"), r.cors)
            << r.method << " " << r.target;
        // The refusal and nothing else, never credentials.
        EXPECT_EQ(reply.header("access-control-allow-credentials"), "");
        EXPECT_EQ(reply.header("access-control-allow-private-network"), "");
        if (!r.cors.empty()) {
            EXPECT_EQ(reply.header("vary"), "Origin");
            EXPECT_EQ(reply.body, R"({"error":{"message":"this origin may not use the reader"}})");
        }
    }
    struct Handshake {
        std::string host, origin;  // header lines
    };
    const std::string ownHost = "Host: 127.0.0.1:" + port + "\r\n";
    for (const Handshake& h : std::vector<Handshake>{
             {ownHost, "Origin: https://evil.example\r\n"},
             {ownHost, "Origin: null\r\n"},
             {ownHost, ""},
             {ownHost, "Sec-Fetch-Site: same-origin\r\n"},
             {"Host: evil.example:" + port + "\r\n", "Origin: " + service.ownOrigin() + "\r\n"},
         }) {
        const std::string handshake =
            "GET /v1/events HTTP/1.1\r\n" + h.host +
            "Upgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
            h.origin + "\r\n";
        EXPECT_EQ(rawStatus(rawExchange(service.port, handshake, 300)), 403) << h.host << h.origin;
    }
    EXPECT_FALSE(EventClient(service.port, std::string("https://evil.example")).ok());
    EXPECT_EQ(reader.bytesWithin(300), 0u);

    // The same request from an allowed origin does reach it.
    const Reply allowed =
        request(service.port, "POST", "/v1/card", {{"Origin", "https://desk.example.org"}});
    EXPECT_EQ(allowed.status, 502);
    EXPECT_EQ(allowed.header("access-control-allow-origin"), "https://desk.example.org");
    EXPECT_EQ(allowed.header("vary"), "Origin");
    EXPECT_GT(reader.bytesWithin(300), 0u);
}

TEST_F(ServiceTest, corsEchoesTheOneAllowedOriginAndPreflightsOnlyForIt) {
    std::filesystem::create_directories(dir() / "config" / "idcard-reader");
    std::ofstream(dir() / "config" / "idcard-reader" / "serve.conf")
        << "allow-origin = http://localhost:18999\n";
    RunningService service = startService();
    const Reply preflight = request(service.port, "OPTIONS", "/v1/card",
                                    {{"Origin", "http://localhost:18999"},
                                     {"Access-Control-Request-Method", "POST"},
                                     {"Access-Control-Request-Private-Network", "true"}});
    EXPECT_EQ(preflight.status, 204);
    EXPECT_EQ(preflight.header("access-control-allow-origin"), "http://localhost:18999");
    EXPECT_EQ(preflight.header("access-control-allow-private-network"), "true");
    EXPECT_EQ(preflight.header("access-control-allow-credentials"), "");
    EXPECT_EQ(preflight.header("vary"), "Origin");

    const Reply read =
        request(service.port, "POST", "/v1/card", {{"Origin", "http://localhost:18999"}});
    EXPECT_EQ(read.status, 200);
    EXPECT_EQ(read.header("access-control-allow-origin"), "http://localhost:18999");
    EXPECT_EQ(read.header("access-control-allow-credentials"), "");
    // The service's own page needs no CORS and gets none.
    EXPECT_EQ(
        request(service.port, "GET", "/v1/status", {{"Sec-Fetch-Site", "same-origin"}}).status,
        200);
    EXPECT_EQ(
        request(service.port, "GET", "/", {{"Host", "localhost:" + std::to_string(service.port)}})
            .status,
        200);
    EXPECT_EQ(
        request(service.port, "GET", "/v1/client.js", {{"Origin", "https://evil.example"}}).status,
        200);
}

// Pages elsewhere that send one refused request each and keep their
// connections open do not hold the service's slots: every answer to them
// closes its connection, and the allowed page is served.
TEST_F(ServiceTest, refusedCallersDoNotHoldTheConnections) {
    RunningService service = startService({"--timeout", "30"});
    boost::asio::io_context io;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::socket>> held;
    const std::string host = "Host: 127.0.0.1:" + std::to_string(service.port) + "\r\n";
    for (int i = 0; i < 70; ++i) {
        const std::string target = i % 2 == 0 ? "/v1/client.js" : "/v1/status";
        const std::string bytes =
            "GET " + target + " HTTP/1.1\r\n" + host + "Origin: https://elsewhere.example\r\n\r\n";
        auto socket = std::make_unique<boost::asio::ip::tcp::socket>(io);
        boost::system::error_code error;
        socket->connect(
            {boost::asio::ip::address_v4::loopback(), static_cast<unsigned short>(service.port)},
            error);
        if (!error) boost::asio::write(*socket, boost::asio::buffer(bytes), error);
        held.push_back(std::move(socket));
    }
    // Each held connection got its answer and was closed by the service.
    int closed = 0;
    for (auto& socket : held) {
        std::string answer;
        boost::system::error_code error;
        char chunk[4096];
        while (!error) {
            const std::size_t n = socket->read_some(boost::asio::buffer(chunk), error);
            answer.append(chunk, n);
        }
        if (error == boost::asio::error::eof && rawStatus(answer) != 0) ++closed;
        EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer.substr(0, 200);
    }
    EXPECT_EQ(closed, 70);
    EXPECT_EQ(request(service.port, "GET", "/v1/status", service.allowed()).status, 200);
    EXPECT_EQ(request(service.port, "POST", "/v1/card", service.allowed()).status, 200);
}

}  // namespace
}  // namespace servetest
