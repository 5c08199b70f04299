// The message file Event Viewer's texts are compiled from
// (serve/events/eventmessages.mc) against the kinds' table: each kind has
// its message under the ID the service reports (windowsMessageId), with the
// kind's severity, in Chinese and English, each text numbering exactly the
// fields the service sends (%1..%n). That the programs carry this file's
// texts unchanged is tests/windows/event_messages_test.sh's to check.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "serve/events/serviceevent.h"
#include "serve/events/windowseventid.h"

namespace serve::events {
namespace {

constexpr int kChinese = 0x804;
constexpr int kEnglish = 0x409;

struct Message {
    std::string severity;              // its Severity= name
    std::map<int, std::string> texts;  // by language
};

struct MessageFile {
    std::map<std::string, unsigned> severities;  // SeverityNames: name → value
    std::map<std::string, int> languages;        // LanguageNames: name → language
    std::map<unsigned, Message> messages;        // by MessageId
};

// The names of "(Name=0x1:SYMBOL Other=0x2:SYMBOL)" in `text`, perhaps
// continued on the next of `lines`.
std::map<std::string, unsigned> namesList(std::string text, std::istream& lines) {
    for (std::string line; text.find(')') == std::string::npos && std::getline(lines, line);)
        text += " " + line;
    std::map<std::string, unsigned> names;
    std::istringstream items(text.substr(text.find('(') + 1, text.find(')') - text.find('(') - 1));
    for (std::string item; items >> item;) {
        const std::size_t equals = item.find('=');
        names[item.substr(0, equals)] = std::stoul(item.substr(equals + 1), nullptr, 0);
    }
    return names;
}

MessageFile readMessageFile(const std::filesystem::path& path) {
    std::ifstream lines(path);
    MessageFile file;
    unsigned current = 0;
    auto value = [](const std::string& line) { return line.substr(line.find('=') + 1); };
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("SeverityNames=", 0) == 0) {
            file.severities = namesList(line, lines);
        } else if (line.rfind("LanguageNames=", 0) == 0) {
            for (const auto& [name, language] : namesList(line, lines))
                file.languages[name] = static_cast<int>(language);
        } else if (line.rfind("MessageId=", 0) == 0) {
            current = std::stoul(value(line), nullptr, 0);
            file.messages[current];
        } else if (line.rfind("Severity=", 0) == 0) {
            file.messages[current].severity = value(line);
        } else if (line.rfind("Language=", 0) == 0) {
            std::string text;
            for (std::string body; std::getline(lines, body) && body != ".";)
                text += (text.empty() ? "" : "\n") + body;
            file.messages[current].texts[file.languages[value(line)]] = text;
        }
    }
    return file;
}

// An event of `kind` as the service makes it: its fields are the inserts.
ServiceEvent sampleEvent(EventKind kind) {
    using std::chrono::seconds;
    switch (kind) {
        case EventKind::Started:
            return startedEvent("summary", 17890, 1001, {"https://desk.example"});
        case EventKind::Stopped:
            return stoppedEvent("stopped");
        case EventKind::LibraryUnusable:
            return libraryUnusableEvent("sdtapi.dll: no SDT_ReadBaseMsg", "sdtapi.dll");
        case EventKind::SettingsProblem:
            return settingsProblemEvent("serve.conf line 2: unknown key");
        case EventKind::ReaderUnreachable:
            return readerUnreachableEvent(1001, 1, "SDT_StartFindIDCard", seconds(61));
        case EventKind::ReaderReachable:
            return readerReachableEvent(1001, seconds(61));
        case EventKind::CallersRefused:
            return callersRefusedEvent(2, 1, seconds(3600));
        case EventKind::JobFailed:
            return jobFailedEvent("read: std::bad_alloc");
    }
    return {};
}

// The inserts a text numbers (%1, %12); -1 for a "%" that starts anything
// else (a "%n" line break, "%%", "%0" included: our texts use none).
std::set<int> insertsOf(const std::string& text) {
    std::set<int> inserts;
    for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
        std::size_t end = at + 1;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        inserts.insert(end == at + 1 || text[at + 1] == '0'
                           ? -1
                           : std::stoi(text.substr(at + 1, end - at - 1)));
    }
    return inserts;
}

MessageFile theMessageFile() {
    return readMessageFile(std::filesystem::path(IDCARD_SOURCE_DIR) / "serve" / "events" /
                           "eventmessages.mc");
}

TEST(EventMessages, EveryKindHasItsMessageIdAndSeverity) {
    const MessageFile file = theMessageFile();
    ASSERT_EQ(file.languages,
              (std::map<std::string, int>{{"Chinese", kChinese}, {"English", kEnglish}}));
    std::set<unsigned> kindIds;
    for (const EventKindInfo& info : kEventKinds) {
        kindIds.insert(info.windowsEventId);
        const auto found = file.messages.find(info.windowsEventId);
        ASSERT_NE(found, file.messages.end()) << info.name << " has no message";
        const auto severity = file.severities.find(found->second.severity);
        ASSERT_NE(severity, file.severities.end())
            << info.name << ": severity '" << found->second.severity << "'";
        EXPECT_EQ(severity->second << 30 | info.windowsEventId, windowsMessageId(info))
            << info.name;
    }
    std::set<unsigned> fileIds;
    for (const auto& [id, message] : file.messages) fileIds.insert(id);
    EXPECT_EQ(fileIds, kindIds) << "messages for no kind";
}

TEST(EventMessages, BothLanguagesNumberTheKindsFieldsExactly) {
    const MessageFile file = theMessageFile();
    for (const EventKindInfo& info : kEventKinds) {
        const ServiceEvent event = sampleEvent(info.kind);
        ASSERT_EQ(event.kind, info.kind) << info.name;
        std::set<int> expected;
        for (std::size_t n = 1; n <= event.fields.size(); ++n) expected.insert(static_cast<int>(n));
        const Message& message = file.messages.at(info.windowsEventId);
        EXPECT_EQ(message.texts.size(), 2u) << info.name;
        for (int language : {kChinese, kEnglish}) {
            const auto text = message.texts.find(language);
            ASSERT_NE(text, message.texts.end()) << info.name << " has no text in " << language;
            EXPECT_EQ(insertsOf(text->second), expected) << info.name << ": " << text->second;
        }
        // Chinese: characters beyond ASCII, which the file holds as UTF-8.
        const std::string& chinese = message.texts.at(kChinese);
        EXPECT_NE(std::find_if(chinese.begin(), chinese.end(),
                               [](char c) { return static_cast<unsigned char>(c) >= 0xE0; }),
                  chinese.end())
            << info.name << ": " << chinese;
    }
}

TEST(EventMessages, InsertsAreReadAsTheyAreNumbered) {
    struct Case {
        const char* text;
        std::set<int> inserts;
    };
    for (const Case& c : {Case{"no inserts.", {}}, Case{"端口 %1，%12 and %3", {1, 3, 12}},
                          Case{"line%nbreak %1", {-1, 1}}, Case{"100%% %0", {-1}}}) {
        EXPECT_EQ(insertsOf(c.text), c.inserts) << c.text;
    }
}

}  // namespace
}  // namespace serve::events
