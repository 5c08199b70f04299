#include "serve/events/eventkind.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "serve/events/eventsink.h"
#include "serve/events/serviceevent.h"
#include "serve/events/windowseventid.h"

namespace serve::events {
namespace {

// Monitoring filters on these: a kind's identifiers never change, and no
// two kinds share one.
TEST(EventKinds, IdentifiersAreFixedAndDistinct) {
    std::set<std::uint16_t> eventIds;
    std::set<std::string_view> messageIds;
    for (const EventKindInfo& info : kEventKinds) {
        EXPECT_TRUE(eventIds.insert(info.windowsEventId).second) << info.name;
        EXPECT_TRUE(messageIds.insert(info.messageId).second) << info.name;
        EXPECT_EQ(info.messageId.size(), 32u) << info.name;
        EXPECT_EQ(info.messageId.find_first_not_of("0123456789abcdef"), std::string_view::npos)
            << info.name;
        EXPECT_EQ(&eventKindInfo(info.kind), &info);
    }
    EXPECT_EQ(eventKindInfo(EventKind::Started).windowsEventId, 1000);
    EXPECT_EQ(eventKindInfo(EventKind::Started).messageId, "819a67f3103c496a8d86a73374c51518");
    EXPECT_EQ(eventKindInfo(EventKind::LibraryUnusable).windowsEventId, 1100);
    EXPECT_EQ(eventKindInfo(EventKind::LibraryUnusable).messageId,
              "1616c7abfb124fed84f643fb8f6bd56c");
}

TEST(EventKinds, SeverityGivesThePriorityAndTheMessageIdsTopBits) {
    struct Case {
        EventKind kind;
        int priority;
        std::uint32_t messageId;
    };
    for (const Case& c : {Case{EventKind::Started, 6, 0x400003E8u},
                          Case{EventKind::SettingsProblem, 4, 0x8000044Du},
                          Case{EventKind::LibraryUnusable, 3, 0xC000044Cu},
                          Case{EventKind::JobFailed, 3, 0xC0000578u}}) {
        const EventKindInfo& info = eventKindInfo(c.kind);
        EXPECT_EQ(journalPriority(info.severity), c.priority) << info.name;
        EXPECT_EQ(windowsMessageId(info), c.messageId) << info.name;
    }
}

TEST(ServiceEvents, FieldsComeInTheOrderTheMessagesNumberThem) {
    const ServiceEvent started =
        startedEvent("summary", 17890, 1001, {"https://a.example", "https://b.example"});
    EXPECT_EQ(started.message, "summary");
    EXPECT_EQ(started.fields, (std::vector<EventField>{
                                  {"LISTEN_PORT", "17890"},
                                  {"READER_PORT", "1001"},
                                  {"ALLOWED_ORIGINS", "https://a.example https://b.example"}}));
    const ServiceEvent library = libraryUnusableEvent("no unpack in /x/libwlt.so", "/x/libwlt.so");
    EXPECT_EQ(library.fields, (std::vector<EventField>{{"LIBRARY_FILE", "/x/libwlt.so"},
                                                       {"REASON", "no unpack in /x/libwlt.so"}}));
    EXPECT_EQ(library.field("MISSING"), "");
}

TEST(JournalStream, ParsesDeviceAndInodeOnly) {
    struct Case {
        const char* value;
        std::optional<StreamIdentity> expected;
    };
    for (const Case& c :
         {Case{"8:12345", StreamIdentity{8, 12345}}, Case{"0:0", StreamIdentity{0, 0}},
          Case{"18446744073709551615:1", StreamIdentity{18446744073709551615ull, 1}},
          Case{"", std::nullopt}, Case{"8", std::nullopt}, Case{"8:", std::nullopt},
          Case{":8", std::nullopt}, Case{"8:12x", std::nullopt}, Case{"-1:2", std::nullopt},
          Case{"8:1:2", std::nullopt}, Case{"18446744073709551616:1", std::nullopt}}) {
        EXPECT_EQ(parseJournalStream(c.value), c.expected) << c.value;
    }
}

}  // namespace
}  // namespace serve::events
