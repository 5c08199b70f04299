// The deploy guides' tables of events are written by hand: each row must agree
// with the identifiers the code sends, since monitoring is set up from them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "serve/events/eventkind.h"

namespace serve::events {
namespace {

std::string fileText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The table row (one line) holding `messageId`; "" when none does.
std::string rowWith(const std::string& text, std::string_view messageId) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("|", 0) == 0 && line.find(messageId) != std::string::npos) return line;
    return {};
}

TEST(EventDocs, EveryKindHasARowWithItsIdentifiers) {
    const std::filesystem::path docs = std::filesystem::path(IDCARD_SOURCE_DIR) / "docs";
    const std::string linux = fileText(docs / "linux.md");
    for (const char* name : {"deploy.md", "deploy.zh-CN.md"}) {
        const std::string windows = fileText(docs / "windows" / name);
        ASSERT_FALSE(windows.empty()) << name;
        for (const EventKindInfo& info : kEventKinds) {
            const std::string row = rowWith(windows, info.messageId);
            EXPECT_EQ(row.rfind("| " + std::to_string(info.windowsEventId) + " |", 0), 0u)
                << name << ": " << info.name << ": " << row;
        }
    }
    for (const EventKindInfo& info : kEventKinds) {
        const std::string row = rowWith(linux, info.messageId);
        EXPECT_NE(row.find("| " + std::to_string(journalPriority(info.severity)) + " ("),
                  std::string::npos)
            << info.name << ": " << row;
    }
}

// The monitoring pages send administrators to those tables, by their heading.
TEST(EventDocs, TheMonitoringPagesLinkToTheTables) {
    const std::filesystem::path windows =
        std::filesystem::path(IDCARD_SOURCE_DIR) / "docs" / "windows";
    struct Page {
        const char* monitoring;
        const char* deploy;
        const char* heading;
        const char* link;
    };
    for (const Page& p : {Page{"monitoring.md", "deploy.md", "## Monitoring from afar\n",
                               "](deploy.md#monitoring-from-afar)"},
                          Page{"monitoring.zh-CN.md", "deploy.zh-CN.md", "## 远程监控\n",
                               "](deploy.zh-CN.md#远程监控)"}}) {
        EXPECT_NE(fileText(windows / p.monitoring).find(p.link), std::string::npos) << p.monitoring;
        EXPECT_NE(fileText(windows / p.deploy).find(p.heading), std::string::npos) << p.deploy;
    }
}

}  // namespace
}  // namespace serve::events
