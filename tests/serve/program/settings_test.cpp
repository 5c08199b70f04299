// The command line and the configuration file.
#include <gtest/gtest.h>

#include <fstream>

#include "serve/access/browserpolicy.h"
#include "serve/program/config.h"
#include "serve/program/options.h"
#include "utf16.h"

namespace {

using testsupport::utf16WithBom;

serve::ParsedServeOptions parse(std::initializer_list<std::string_view> arguments) {
    const std::vector<std::string_view> list(arguments);
    return serve::parseServeOptions(list);
}

TEST(ServeOptions, defaultsAndEveryOption) {
    const auto defaults = parse({});
    ASSERT_EQ(defaults.error, "");
    EXPECT_EQ(defaults.options.listenPort, 17890);
    EXPECT_EQ(defaults.options.readerPort, 1001);
    EXPECT_EQ(defaults.options.baud, 115200);
    EXPECT_TRUE(defaults.options.allowOrigins.empty());

    const auto all = parse({"--listen", "18001", "--port=com3", "--baud", "9600", "--allow-origin",
                            "HTTPS://Desk.example.org:443", "--allow-origin=http://localhost:3000",
                            "--config", "/tmp/x.conf", "--timeout=2"});
    ASSERT_EQ(all.error, "");
    EXPECT_EQ(all.options.listenPort, 18001);
    EXPECT_EQ(all.options.readerPort, 3);
    EXPECT_EQ(all.options.baud, 9600);
    EXPECT_EQ(all.options.allowOrigins,
              (std::vector<std::string>{"https://desk.example.org", "http://localhost:3000"}));
    EXPECT_EQ(all.options.configFile, "/tmp/x.conf");
    EXPECT_EQ(all.options.timeoutSeconds, 2);
    EXPECT_TRUE(parse({"--help"}).options.help);
    EXPECT_TRUE(parse({"-h"}).options.help);
    EXPECT_EQ(parse({"--listen", "0"}).options.listenPort, 0);
    EXPECT_FALSE(all.options.browserPolicy);
    EXPECT_TRUE(parse({"--browser-policy"}).options.browserPolicy);
}

TEST(ServeOptions, badCommandLinesAreRefusedWithAReason) {
    for (const auto& arguments :
         std::vector<std::vector<std::string_view>>{{"--listen"},
                                                    {"--listen", "65536"},
                                                    {"--listen", "-1"},
                                                    {"--listen", "80x"},
                                                    {"--port", "COM17"},
                                                    {"--port", "lpt1"},
                                                    {"--baud", "4800"},
                                                    {"--baud", ""},
                                                    {"--allow-origin", "*"},
                                                    {"--allow-origin", "null"},
                                                    {"--allow-origin", "https://a.example/path"},
                                                    {"--timeout", "0"},
                                                    {"--config="},
                                                    {"--bind", "0.0.0.0"},
                                                    {"--help=yes"},
                                                    {"--browser-policy=yes"},
                                                    {"extra"}}) {
        const auto parsed = serve::parseServeOptions(arguments);
        EXPECT_NE(parsed.error, "") << arguments[0];
    }
}

TEST(ServeConfig, readsAllowedOriginsAndRefusesAnythingElseByLine) {
    const auto good = serve::parseConfig(
        "# front desk\n\n  allow-origin = https://desk.example.org  "
        "\r\nallow-origin=http://localhost:3000\n");
    ASSERT_EQ(good.error, "");
    EXPECT_EQ(good.config.allowOrigins,
              (std::vector<std::string>{"https://desk.example.org", "http://localhost:3000"}));

    struct Case {
        const char* text;
        const char* error;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"allow-origin https://a.example\n", "line 1: expected \"key = value\""},
             {"\n\nlisten = 80\n", "line 3: unknown setting \"listen\""},
             {"allow-origin = *\n", "line 1: not an http or https origin: \"*\""},
             {"allow-origin = https://a.example/\n",
              "line 1: not an http or https origin: \"https://a.example/\""},
         }) {
        const auto parsed = serve::parseConfig(c.text);
        EXPECT_EQ(parsed.error, c.error) << c.text;
        EXPECT_TRUE(parsed.config.allowOrigins.empty());
    }
}

// The machine policy's list, as an administrator types it into a Group
// Policy box: spaces around an entry pass, anything but an origin stops.
TEST(ServeConfig, policyOriginsAreNormalisedAndTheFirstBadEntryNamed) {
    const auto good = serve::parsePolicyOrigins({" https://Desk.Example.org ", "http://his:8080"});
    ASSERT_EQ(good.error, "");
    EXPECT_EQ(good.config.allowOrigins,
              (std::vector<std::string>{"https://desk.example.org", "http://his:8080"}));
    const auto bad = serve::parsePolicyOrigins({"https://a.example", "desk.example", "*"});
    EXPECT_EQ(bad.error,
              "machine policy AllowedOrigins: not an http or https origin: \"desk.example\"");
    EXPECT_TRUE(bad.config.allowOrigins.empty());
}

// The same file as editors save it: UTF-8 with or without a byte order mark,
// UTF-16 either way round, LF or CR LF, '#' and ';' comments; each reads as
// the same list.
TEST(ServeConfig, readsTheFileInEachEditorsEncoding) {
    const std::string lf = "; front desk\n# and\nAllow-Origin = https://desk.example.org\n";
    const std::string crlf = "; front desk\r\n# and\r\nALLOW-ORIGIN=https://desk.example.org\r\n";
    struct Case {
        const char* what;
        std::string bytes;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"UTF-8, LF", lf},
             {"UTF-8, CR LF", crlf},
             {"UTF-8 with BOM", "\xEF\xBB\xBF" + crlf},
             {"UTF-16 LE with BOM",
              utf16WithBom(u"; 前台\r\nallow-origin = https://desk.example.org\r\n", false)},
             {"UTF-16 BE with BOM",
              utf16WithBom(u"# 前台\nallow-origin = https://desk.example.org\n", true)},
         }) {
        const auto parsed = serve::parseConfig(c.bytes);
        EXPECT_EQ(parsed.error, "") << c.what;
        EXPECT_EQ(parsed.config.allowOrigins, std::vector<std::string>{"https://desk.example.org"})
            << c.what;
    }
    EXPECT_EQ(serve::parseConfig("\xEF\xBB\xBFlisten = 80\r\n").error,
              "line 1: unknown setting \"listen\"");
    EXPECT_EQ(serve::parseConfig(utf16WithBom(u"# a\nallow-origin = \xDC00\n", false)).error,
              "line 2: not UTF-16 text (an unpaired surrogate)");
}

TEST(ServeConfig, loadsTheGivenFileOrNamesItInTheError) {
    const std::filesystem::path dir = testing::TempDir();
    const auto file = dir / "serve-config-test.conf";
    std::ofstream(file) << "allow-origin = https://desk.example.org\n";
    const auto loaded = serve::loadConfig(file);
    EXPECT_EQ(loaded.error, "");
    EXPECT_EQ(loaded.config.allowOrigins, std::vector<std::string>{"https://desk.example.org"});

    std::ofstream(file) << "allow-origin = https://a.example\nallow-origin = nope\n";
    EXPECT_EQ(serve::loadConfig(file).error,
              "\"" + file.string() + "\" line 2: not an http or https origin: \"nope\"");
    std::filesystem::remove(file);
    EXPECT_NE(serve::loadConfig(file).error.find("cannot read"), std::string::npos);
}

// Both policy names list exactly the allowed origins, once each, in order.
TEST(BrowserPolicy, listsTheOriginsUnderBothNames) {
    struct Case {
        std::vector<std::string> origins;
        const char* json;
    };
    for (
        const Case& c : std::initializer_list<Case>{
            {{},
             R"({"LoopbackNetworkAllowedForUrls":[],"LocalNetworkAccessAllowedForUrls":[]})"
             "\n"},
            {{"https://desk.example.org", "http://localhost:3000", "https://desk.example.org"},
             R"({"LoopbackNetworkAllowedForUrls":["https://desk.example.org","http://localhost:3000"],)"
             R"("LocalNetworkAccessAllowedForUrls":["https://desk.example.org","http://localhost:3000"]})"
             "\n"},
        }) {
        EXPECT_EQ(serve::browserPolicyJson(c.origins), c.json);
    }
}

}  // namespace
