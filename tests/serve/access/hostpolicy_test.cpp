// Who may call the service: the Host and Origin rules as tables.
#include "serve/access/hostpolicy.h"

#include <gtest/gtest.h>

namespace {

constexpr int kPort = 17890;

TEST(HostPolicy, onlyTheThreeLoopbackNamesWithThisPortPass) {
    struct Case {
        const char* host;
        bool allowed;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"127.0.0.1:17890", true},
             {"[::1]:17890", true},
             {"localhost:17890", true},
             {"LOCALHOST:17890", true},
             {"127.0.0.1", false},  // port left out
             {"localhost", false},
             {"127.0.0.1:17891", false},  // another port
             {"127.0.0.1:017890", false},
             {"127.0.0.1:17890 ", false},
             {"localhost.evil.example:17890", false},  // DNS rebinding look-alikes
             {"evil.example:17890", false},
             {"127.0.0.1.nip.io:17890", false},
             {"localhost.:17890", false},
             {"127.1:17890", false},
             {"0.0.0.0:17890", false},
             {"::1:17890", false},  // unbracketed
             {"[::ffff:127.0.0.1]:17890", false},
             {"user@localhost:17890", false},
             {"", false},
         }) {
        EXPECT_EQ(serve::hostAllowed(c.host, kPort), c.allowed) << "Host: " << c.host;
    }
}

TEST(OriginPolicy, listedAndOwnOriginsPassExactlyAndNothingElse) {
    const serve::OriginPolicy policy({"https://desk.example.org", "http://localhost:3000"}, kPort);
    const std::optional<std::string_view> none;
    struct Case {
        std::optional<std::string_view> origin;
        std::optional<std::string_view> fetchSite;
        bool allowed;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"https://desk.example.org", none, true},
             {"http://localhost:3000", none, true},
             {"http://127.0.0.1:17890", none, true},  // the service's own page
             {"http://[::1]:17890", none, true},
             {"http://localhost:17890", none, true},
             {"http://desk.example.org", none, false},        // other scheme
             {"https://desk.example.org:8443", none, false},  // other port
             {"https://desk.example.org:443", none, false},   // not how a browser sends it
             {"https://DESK.example.org", none, false},
             {"https://desk.example.org.evil.example", none, false},
             {"https://evil.example/https://desk.example.org", none, false},
             {"https://sub.desk.example.org", none, false},
             {"http://localhost:3001", none, false},
             {"http://127.0.0.1:3000", none, false},  // same host, other name
             {"https://127.0.0.1:17890", none, false},
             {"http://localhost.evil.example:17890", none, false},
             {"null", none, false},
             {"", none, false},
             {"null", "same-origin", false},  // a present Origin decides alone
             {none, none, false},             // missing Origin
             {none, "cross-site", false},
             {none, "same-site", false},
             {none, "none", false},
             {none, "same-origin",
              true},  // a browser's same-origin GET from the service's own page
         }) {
        EXPECT_EQ(policy.allows(c.origin, c.fetchSite), c.allowed)
            << "Origin: " << c.origin.value_or("(none)")
            << ", Sec-Fetch-Site: " << c.fetchSite.value_or("(none)");
        if (c.origin) {
            EXPECT_EQ(policy.corsOrigin(c.origin).has_value(), c.allowed) << *c.origin;
        }
    }
    EXPECT_EQ(policy.corsOrigin(std::string_view("https://desk.example.org")),
              "https://desk.example.org");
    EXPECT_EQ(policy.corsOrigin(none), std::nullopt);
}

// The refusal of an origin is readable by exactly the origin a browser
// sends; anything else gets no CORS header.
TEST(OriginPolicy, refusalCarriesCorsOnlyForABrowsersSerialisedOrigin) {
    const std::optional<std::string_view> none;
    struct Case {
        std::optional<std::string_view> origin;
        std::optional<std::string> cors;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"https://evil.example", "https://evil.example"},
             {"http://127.0.0.1:3001", "http://127.0.0.1:3001"},
             {"http://[::1]:8080", "http://[::1]:8080"},
             {"https://EVIL.example", std::nullopt},      // not serialised
             {"https://evil.example:443", std::nullopt},  // default port spelt out
             {"https://evil.example/", std::nullopt},
             {"null", std::nullopt},
             {"file://", std::nullopt},
             {"", std::nullopt},
             {none, std::nullopt},
         }) {
        EXPECT_EQ(serve::OriginPolicy::refusalCorsOrigin(c.origin), c.cors)
            << "Origin: " << c.origin.value_or("(none)");
    }
}

TEST(NormalizeOrigin, givesTheBrowsersSerialisationOrRefuses) {
    struct Case {
        const char* input;
        std::optional<std::string> normal;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"https://desk.example.org", "https://desk.example.org"},
             {"HTTPS://Desk.Example.ORG:443", "https://desk.example.org"},
             {"http://localhost:80", "http://localhost"},
             {"http://localhost:8080", "http://localhost:8080"},
             {"http://[::1]:8080", "http://[::1]:8080"},
             {"http://[::1]", "http://[::1]"},
             {"https://desk.example.org/", std::nullopt},  // a path
             {"https://desk.example.org/app", std::nullopt},
             {"https://desk.example.org?x", std::nullopt},
             {"https://user@desk.example.org", std::nullopt},
             {"ftp://desk.example.org", std::nullopt},
             {"file://", std::nullopt},
             {"null", std::nullopt},
             {"*", std::nullopt},
             {"desk.example.org", std::nullopt},
             {"https://", std::nullopt},
             {"https://desk.example.org:0", std::nullopt},
             {"https://desk.example.org:65536", std::nullopt},
             {"https://desk.example.org:", std::nullopt},
             {"https://desk.example.org:8x", std::nullopt},
             {"http://[::1", std::nullopt},
             {"http://[evil]", std::nullopt},
         }) {
        EXPECT_EQ(serve::normalizeOrigin(c.input), c.normal) << c.input;
    }
}

}  // namespace
