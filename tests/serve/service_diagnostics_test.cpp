// The diagnostics report of idcard-read --diagnose (text and JSON) and of
// the service's GET /v1/diagnostics, after cards of every layout were read:
// it tells the machine's state and holds no byte of any card.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform/device/builtincard.h"
#include "platform/device/cardimage.h"
#include "servicefixture.h"

namespace servetest {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What must never appear: each field value of the card's JSON (UTF-8, 4
// bytes or more), and every 8-byte piece of its text record (UTF-16) and of
// its photo record and bitmap that is not filler.
std::vector<std::string> cardPieces(const device::CardImage& card, const std::string& json,
                                    const std::string& bitmap) {
    std::set<std::string> pieces;
    for (auto at = json.find("\":\""); at != std::string::npos; at = json.find("\":\"", at + 1)) {
        const auto end = json.find('"', at + 3);
        const std::string value = json.substr(at + 3, end - at - 3);
        if (value.size() >= 4 && value != "standard") pieces.insert(value);
    }
    const auto addWindows = [&pieces](const std::string& bytes, std::size_t step) {
        for (std::size_t at = 0; at + 8 <= bytes.size(); at += step) {
            const std::string piece = bytes.substr(at, 8);
            if (std::set<char>(piece.begin(), piece.end()).size() > 2) pieces.insert(piece);
        }
    };
    addWindows(std::string(card.text.begin(), card.text.end()), 2);
    addWindows(std::string(card.photo.begin(), card.photo.end()), 8);
    // The bitmap's header is the same for every photo: its pixels only.
    addWindows(bitmap.substr(54), 8);
    return {pieces.begin(), pieces.end()};
}

class DiagnosticsAfterReads : public ServiceTest,
                              public testing::WithParamInterface<std::string> {};

TEST_P(DiagnosticsAfterReads, HoldNoByteOfTheCard) {
    const std::filesystem::path cardFile =
        std::filesystem::path(IDCARD_SAMPLES_DIR) / (GetParam() + ".idcard");
    const std::optional<device::CardImage> card = device::loadCardImage(cardFile);
    ASSERT_TRUE(card) << cardFile;
    const Environment environment{{"SDTAPI_PORT_1001", "virtual:" + cardFile.string()},
                                  {"XDG_CONFIG_HOME", (dir() / "config").string()}};

    std::filesystem::create_directories(dir() / "cli");
    const std::filesystem::path bitmapFile = dir() / "cli" / "zp1.bmp";
    const testsupport::ProgramRun read = testsupport::runProgram(
        IDCARD_READ_PROGRAM, {"--json", "--no-pause", "--photo", bitmapFile.string()}, environment);
    ASSERT_EQ(read.exitStatus, 0) << read.err;
    const std::vector<std::string> pieces = cardPieces(*card, read.out, readFile(bitmapFile));
    ASSERT_GT(pieces.size(), 100u);

    RunningService service = startService({}, environment);
    ASSERT_EQ(request(service.port, "POST", "/v1/card", service.allowed()).status, 200);
    logHolding(*service.process, " /v1/card 200 ");
    const Reply served = request(service.port, "GET", "/v1/diagnostics", service.allowed());
    ASSERT_EQ(served.status, 200) << served.body;

    const testsupport::ProgramRun text =
        testsupport::runProgram(IDCARD_READ_PROGRAM, {"--diagnose"}, environment);
    const testsupport::ProgramRun json =
        testsupport::runProgram(IDCARD_READ_PROGRAM, {"--diagnose", "--json"}, environment);
    ASSERT_EQ(text.exitStatus, 0) << text.err;
    ASSERT_EQ(json.exitStatus, 0) << json.err;

    for (const auto& [name, report] :
         {std::pair{"GET /v1/diagnostics", served.body}, std::pair{"--diagnose", text.out},
          std::pair{"--diagnose --json", json.out}}) {
        // A report that says something: the search found the card, and the
        // service's report holds its read in the log lines.
        EXPECT_NE(report.find("a card answered"), std::string::npos) << name << ": " << report;
        for (const std::string& piece : pieces)
            EXPECT_EQ(report.find(piece), std::string::npos)
                << name << " holds a piece of the card";
        EXPECT_EQ(report.find("base64"), std::string::npos) << name;
    }
    EXPECT_NE(served.body.find("/v1/card 200"), std::string::npos) << served.body;
    const boost::json::object parsed = boost::json::parse(json.out).as_object();
    for (const char* section : {"program", "libraries", "settings", "machine policy", "ports",
                                "search", "service", "log"})
        EXPECT_TRUE(parsed.contains(section)) << section;
}

INSTANTIATE_TEST_SUITE_P(SampleCards, DiagnosticsAfterReads,
                         testing::Values("standard", "layout-i", "layout-j"));

// The report tells the machine's files and the service's state: for its own
// page only, never for another origin, however allowed.
TEST_F(ServiceTest, diagnosticsAnswerTheServicesOwnPageOnly) {
    RunningService service = startService({"--allow-origin", "https://counter.example"});
    struct Case {
        Headers headers;
        int status;
    };
    for (const Case& c :
         {Case{service.allowed(), 200},
          Case{{{"Origin", "http://localhost:" + std::to_string(service.port)}}, 200},
          Case{{{"Sec-Fetch-Site", "same-origin"}}, 200},
          Case{{{"Origin", "https://counter.example"}}, 403},
          Case{{{"Origin", "https://elsewhere.example"}}, 403},
          Case{{{"Sec-Fetch-Site", "cross-site"}}, 403}, Case{{}, 403}}) {
        const Reply reply = request(service.port, "GET", "/v1/diagnostics", c.headers);
        EXPECT_EQ(reply.status, c.status) << reply.body;
        if (c.status == 403) {
            EXPECT_EQ(reply.body.find("libsdtapi"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace servetest
