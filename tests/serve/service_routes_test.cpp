// idcard-serve's routes as a program, over real HTTP on loopback, against
// the in-process virtual reader (and a bare pty where the reader must stay
// untouched): reads, their failures, the status, the library in use, one
// read shared by the requests that wait for it, and the WebSocket handshake.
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

}  // namespace
}  // namespace servetest
