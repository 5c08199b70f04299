// idcard-serve as a program, over real HTTP on loopback, against the
// in-process virtual reader (and a bare pty where the reader must stay
// untouched).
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

#include "cardjson/photorecord.h"
#include "serve/reader/cardobject.h"
#include "servicefixture.h"

namespace servetest {
namespace {

struct CommandLineRead {
    std::string out;
    std::string err;
    std::vector<std::uint8_t> bitmap;  // zp1.bmp as written
};

// idcard-read --json in its own directory, with `environment` (and "USB"
// the built-in virtual reader unless it says otherwise).
CommandLineRead runIdcardRead(const std::filesystem::path& dir, Environment environment,
                              std::vector<std::string> arguments = {}) {
    std::filesystem::create_directories(dir);
    environment.emplace("SDTAPI_PORT_1001", "virtual");
    arguments.push_back("--json");
    ChildProgram program(IDCARD_READ_PROGRAM, arguments, environment, dir.string());
    CommandLineRead run;
    for (std::string line = program.readLine(); !line.empty(); line = program.readLine())
        run.out += line;
    while (program.running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    run.err = program.errorOutput();
    if (!run.err.empty() && run.err.back() == '\n') run.err.pop_back();
    std::ifstream in(dir / "zp1.bmp", std::ios::binary);
    run.bitmap.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

class ServiceReads : public ServiceTest, public testing::WithParamInterface<std::string> {};

// A read answers idcard-read's object and the very bitmap it writes, and
// nothing of the card reaches a file or the log.
TEST_P(ServiceReads, answersTheCommandLineObjectAndTheZp1Bitmap) {
    Environment environment;
    if (!GetParam().empty())
        environment["SDTAPI_PORT_1001"] =
            "virtual:" + std::string(IDCARD_SAMPLES_DIR) + "/" + GetParam() + ".idcard";
    const CommandLineRead expected = runIdcardRead(dir() / "cli", environment);
    ASSERT_EQ(expected.err, "");
    ASSERT_EQ(expected.bitmap.size(), 38862u);
    ASSERT_EQ(expected.out.back(), '}');

    RunningService service = startService({}, environment);
    const Reply reply = request(service.port, "POST", "/v1/card", service.allowed());
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_EQ(reply.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(reply.body, expected.out.substr(0, expected.out.size() - 1) +
                              ",\"photo\":\"data:image/bmp;base64," +
                              cardjson::base64(expected.bitmap) + "\"}");

    EXPECT_TRUE(std::filesystem::is_empty(dir() / "work"));
    const std::string log = logHolding(*service.process, " /v1/card 200 ");
    EXPECT_NE(log.find(" /v1/card 200 "), std::string::npos) << log;
    // No field's value, in any layout.
    // The sample cards' values hold no quote or backslash: each is the text
    // between '":"' and the next '"'.
    int values = 0;
    for (auto at = expected.out.find("\":\""); at != std::string::npos;
         at = expected.out.find("\":\"", at + 1)) {
        const auto end = expected.out.find('"', at + 3);
        const std::string value = expected.out.substr(at + 3, end - at - 3);
        if (value.size() < 4 || value == "standard") continue;
        ++values;
        EXPECT_EQ(log.find(value), std::string::npos) << value << " in " << log;
    }
    EXPECT_GE(values, 5);
    EXPECT_EQ(log.find("base64"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(SampleCards, ServiceReads, testing::Values("", "layout-i", "layout-j"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param.empty() ? std::string("builtin")
                                                       : info.param.substr(7);
                         });

struct FailureCase {
    std::string name;
    Environment environment;
    std::vector<std::string> arguments;
    std::string step;
    int code;
    std::string portProblem = "";  // the "port_problem" member's JSON, "" for none
};

void PrintTo(const FailureCase& row, std::ostream* out) {
    *out << row.name;
}

class ServiceFailures : public ServiceTest, public testing::WithParamInterface<FailureCase> {};

// Each reader failure answers 502 with the step, the library's result and
// the message the window (and idcard-read) shows, and the service goes on.
TEST_P(ServiceFailures, answer502WithStepCodeAndTheWindowsMessage) {
    const FailureCase& row = GetParam();
    std::vector<std::string> cliArguments;
    for (std::size_t i = 0; i < row.arguments.size(); ++i)
        if (row.arguments[i] == "--port") cliArguments = {"--port", row.arguments[i + 1]};
    const CommandLineRead commandLine = runIdcardRead(dir() / "cli", row.environment, cliArguments);
    ASSERT_NE(commandLine.err, "");
    // The window's message is idcard-read's first error line.
    const std::string windowMessage = commandLine.err.substr(0, commandLine.err.find('\n'));

    RunningService service = startService(row.arguments, row.environment);
    const Reply reply = request(service.port, "POST", "/v1/card", service.allowed());
    EXPECT_EQ(reply.status, 502);
    EXPECT_EQ(reply.body,
              "{\"error\":{\"step\":\"" + row.step + "\",\"code\":" + std::to_string(row.code) +
                  ",\"message\":\"" + windowMessage + "\"" +
                  (row.portProblem.empty() ? "" : ",\"port_problem\":" + row.portProblem) + "}}");
    EXPECT_EQ(request(service.port, "GET", "/v1/status", service.allowed()).status, 200);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ServiceFailures,
    testing::Values(
        FailureCase{"NoCard", {{"SDTAPI_FAULTS_1001", "no-card"}}, {}, "find_card", 128},
        FailureCase{
            "SelectFailure", {{"SDTAPI_FAULTS_1001", "select-failure"}}, {}, "select_card", 129},
        FailureCase{"ReadFailure", {{"SDTAPI_FAULTS_1001", "read-failure"}}, {}, "read_card", 65},
        FailureCase{"BadChecksum", {{"SDTAPI_FAULTS_1001", "bad-checksum"}}, {}, "sam_id", 3},
        FailureCase{"Silence",
                    {{"SDTAPI_FAULTS_1001", "silence"}, {"SDTAPI_TIMEOUT_MS", "100"}},
                    {},
                    "sam_id",
                    2},
        FailureCase{"NoDeviceOnSerialPort",
                    {{"SDTAPI_PORT_3", "none"}},
                    {"--port", "COM3"},
                    "get_baud",
                    1,
                    "{\"cause\":\"no_device\",\"system_error\":0,"
                    "\"text\":\"no device is set up for COM3\"}"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(ServiceTest, photoTheDecoderDoesNotKnowLeavesTheTextWithPhotoNull) {
    const std::string card = writeCard("garbage-photo.idcard", "Photoless", true);
    RunningService service = startService({}, {{"SDTAPI_PORT_1001", "virtual:" + card}});
    const Reply reply = request(service.port, "POST", "/v1/card", service.allowed());
    ASSERT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body.rfind("{\"layout\":\"standard\",\"name\":\"Photoless\",", 0), 0u)
        << reply.body;
    EXPECT_NE(
        reply.body.find("\"photo\":null,\"photo_error\":{\"step\":\"decode_photo\",\"code\":-2,"
                        "\"message\":\"照片解码失败.ErrCode = -2\"},\"photo_raw\":\""),
        std::string::npos)
        << reply.body;
    // The photo record as the reader gave it: the card file's 1,024 bytes.
    const auto image = device::loadCardImage(card);
    ASSERT_TRUE(image);
    const std::string raw = boost::json::parse(reply.body).at("photo_raw").as_string().c_str();
    EXPECT_EQ(raw, cardjson::base64(image->photo));
}

// A status answer without its "reader_library" and "photo_decoder" members,
// once they are seen to name our two libraries.
std::string withoutOurLibraries(const std::string& status) {
    const boost::json::object object = boost::json::parse(status).as_object();
    for (const auto& [key, file] :
         {std::pair{"reader_library", "sdtapi"}, std::pair{"photo_decoder", "DLL_File"}}) {
        const boost::json::value* member = object.if_contains(key);
        if (!member || !member->is_object()) {
            ADD_FAILURE() << "no " << key << " in " << status;
            continue;
        }
        EXPECT_EQ(member->at("ours"), true) << status;
        EXPECT_NE(std::string(member->at("file").as_string()).find(file), std::string::npos)
            << status;
    }
    boost::json::object rest;  // in the answer's order
    for (const auto& member : object)
        if (member.key() != "reader_library" && member.key() != "photo_decoder")
            rest.emplace(member.key(), member.value());
    return boost::json::serialize(rest);
}

// A reader library that cannot be used: the service runs and says why, in
// its status, its answer to a read and its log; it asks the library nothing.
TEST_F(ServiceTest, libraryThatCannotBeUsedIsToldInStatusReadAndLog) {
    const std::string library =
        (std::filesystem::path(IDCARD_STANDINS_DIR) / "incomplete" / "libsdtapi.so").string();
    RunningService service =
        startService({}, {{"IDCARD_READER_LIBDIR",
                           (std::filesystem::path(IDCARD_STANDINS_DIR) / "incomplete").string()}});
    const std::string problem =
        "The reader library " + library + " cannot be used: it lacks SDT_SelectIDCard";
    const auto status =
        boost::json::parse(request(service.port, "GET", "/v1/status", service.allowed()).body)
            .as_object();
    EXPECT_EQ(status.at("reader_library"),
              (boost::json::object{{"file", library}, {"ours", false}}));
    EXPECT_EQ(status.at("card_present"), nullptr);
    EXPECT_EQ(status.at("library_problem"), problem.c_str());
    const Reply read = request(service.port, "POST", "/v1/card", service.allowed());
    EXPECT_EQ(read.status, 503);
    EXPECT_EQ(read.body, "{\"error\":{\"step\":\"load_library\",\"message\":\"" + problem + "\"}}");
    EXPECT_NE(logHolding(*service.process, problem).find("idcard-serve: " + problem),
              std::string::npos);
}

// A maker's library that someone else could have put there: the status
// names it as refused, with the reason the read gives.
TEST_F(ServiceTest, statusTellsARefusedLibraryAndWhy) {
    if (std::getenv("IDCARD_SERVE_UNDER_TEST"))
        GTEST_SKIP() << "the stand-ins are Linux libraries (tests/windows has DLLs)";
    const testsupport::TempDir dir;
    const auto maker = dir / "maker";
    std::filesystem::create_directories(maker);
    std::filesystem::copy_file(
        std::filesystem::path(IDCARD_STANDINS_DIR) / "plain" / "libsdtapi.so",
        maker / "libsdtapi.so");
    ASSERT_EQ(::chmod(maker.c_str(), 0777), 0);
    const std::string library = (maker / "libsdtapi.so").string();
    RunningService service = startService({}, {{"IDCARD_READER_LIBDIR", maker.string()}});
    const auto status =
        boost::json::parse(request(service.port, "GET", "/v1/status", service.allowed()).body)
            .as_object();
    const std::string problem(status.at("library_problem").as_string());
    const std::string prefix = "The reader library " + library + " is not used: ";
    ASSERT_EQ(problem.rfind(prefix, 0), 0u) << problem;
    const std::string why = problem.substr(prefix.size());
    EXPECT_NE(why.find(" could have been put there by another user: "), std::string::npos) << why;
    EXPECT_EQ(status.at("reader_library"),
              (boost::json::object{{"file", library}, {"ours", false}, {"refused", why}}));
    EXPECT_EQ(status.at("card_present"), nullptr);
}

TEST_F(ServiceTest, statusTellsVersionPortSpeedAndWhetherACardIsThere) {
    RunningService present = startService({"--port", "usb"});
    EXPECT_EQ(
        withoutOurLibraries(request(present.port, "GET", "/v1/status", present.allowed()).body),
        "{\"version\":\"1.0\",\"port\":\"USB\",\"baud\":115200,\"card_present\":true}");
    RunningService absent = startService({}, {{"SDTAPI_FAULTS_1001", "no-card"}});
    EXPECT_EQ(withoutOurLibraries(request(absent.port, "GET", "/v1/status", absent.allowed()).body),
              "{\"version\":\"1.0\",\"port\":\"USB\",\"baud\":115200,\"card_present\":false}");
    RunningService serial =
        startService({"--port", "COM3", "--baud", "9600"}, {{"SDTAPI_PORT_3", "none"}});
    EXPECT_EQ(withoutOurLibraries(request(serial.port, "GET", "/v1/status", serial.allowed()).body),
              "{\"version\":\"1.0\",\"port\":\"COM3\",\"baud\":9600,\"card_present\":null,"
              "\"error\":{\"step\":"
              "\"get_baud\",\"code\":1,\"message\":\"获取设备波特率失败.ErrCode = 1\","
              "\"port_problem\":{\"cause\":\"no_device\",\"system_error\":0,"
              "\"text\":\"no device is set up for COM3\"}}}");
    // The cause reaches the log too.
    const std::string log =
        logHolding(*serial.process, " reader get_baud 1 no device is set up for COM3\n");
    EXPECT_NE(log.find(" reader get_baud 1 no device is set up for COM3\n"), std::string::npos)
        << log;
}

// A pty nobody answers stands for the reader: whatever the service sends
// the reader shows up on its master side.
class BarePty {
public:
    BarePty() {
        m_master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(m_master);
        unlockpt(m_master);
        m_path = ptsname(m_master);
        m_slave = open(m_path.c_str(), O_RDWR | O_NOCTTY);  // no hangup between the library's opens
    }
    ~BarePty() {
        close(m_slave);
        close(m_master);
    }
    const std::string& path() const { return m_path; }
    // Waits up to `ms` for the reader to be sent something: how many bytes
    // came at first.
    std::size_t firstBytesWithin(int ms) {
        pollfd ready{m_master, POLLIN, 0};
        if (poll(&ready, 1, ms) <= 0) return 0;
        char chunk[256];
        const ssize_t count = read(m_master, chunk, sizeof chunk);
        return count > 0 ? static_cast<std::size_t>(count) : 0;
    }
    // Bytes that reached the reader until it has been sent nothing for `ms`.
    std::size_t bytesWithin(int ms) {
        std::size_t total = 0;
        pollfd ready{m_master, POLLIN, 0};
        while (poll(&ready, 1, ms) > 0) {
            char chunk[256];
            const ssize_t count = read(m_master, chunk, sizeof chunk);
            if (count <= 0) break;
            total += static_cast<std::size_t>(count);
        }
        return total;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};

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

// Requests that come while a read runs wait for the next read and share its
// outcome: the reader runs it once for all of them. Past the bound on
// waiting requests (32) the rest are turned away with 503.
TEST_F(ServiceTest, requestsDuringAReadShareTheNextReadAndOnlyTooManyAreRefused) {
    // Every call waits for an answer that never comes: a read takes six
    // calls' time (a speed set, five speed queries).
    BarePty reader;
    RunningService service = startService(
        {"--port", "COM3"}, {{"SDTAPI_PORT_3", reader.path()}, {"SDTAPI_TIMEOUT_MS", "200"}});
    const auto read = [&] { return request(service.port, "POST", "/v1/card", service.allowed()); };
    EXPECT_EQ(read().status, 502);
    const std::size_t oneRead = reader.bytesWithin(300);
    ASSERT_GT(oneRead, 0u);

    auto first = std::async(std::launch::async, read);
    const std::size_t firstBytes = reader.firstBytesWithin(5000);  // the first read runs now
    ASSERT_GT(firstBytes, 0u);
    std::vector<std::future<Reply>> during;
    for (int i = 0; i < 40; ++i) during.push_back(std::async(std::launch::async, read));
    EXPECT_EQ(first.get().status, 502);
    int readerAnswered = 0, busy = 0;
    for (auto& future : during) {
        const Reply reply = future.get();
        if (reply.status == 502) ++readerAnswered;
        if (reply.status == 503) {
            ++busy;
            EXPECT_EQ(reply.header("retry-after"), "1");
            // Readable by the page that asked, and told apart from a reader failure.
            EXPECT_EQ(reply.header("access-control-expose-headers"), "Retry-After");
            EXPECT_EQ(reply.body,
                      "{\"error\":{\"message\":\"the reader is busy; try again\",\"reason\":"
                      "\"busy\"}}");
        }
    }
    EXPECT_EQ(readerAnswered, 32);
    EXPECT_EQ(busy, 8);
    EXPECT_EQ(firstBytes + reader.bytesWithin(300), 2 * oneRead);  // two reads in all
    EXPECT_TRUE(service.process->running());
}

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

// A frame sent in the same packet as the handshake reaches the WebSocket: a
// close frame right behind the upgrade request is answered with a close.
TEST_F(ServiceTest, frameInTheHandshakesPacketIsNotLost) {
    RunningService service = startService();
    const std::string upgrade =
        "GET /v1/events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(service.port) +
        "\r\nOrigin: " + service.ownOrigin() +
        "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    // A masked close frame without a body.
    const std::string close("\x88\x80\x00\x00\x00\x00", 6);
    const std::string answer = rawExchange(service.port, upgrade + close, 5000);
    ASSERT_EQ(rawStatus(answer), 101) << answer;
    const auto headersEnd = answer.find("\r\n\r\n");
    ASSERT_NE(headersEnd, std::string::npos);
    ASSERT_GT(answer.size(), headersEnd + 4) << "no frame after the handshake";
    EXPECT_EQ(static_cast<unsigned char>(answer[headersEnd + 4]), 0x88);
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
