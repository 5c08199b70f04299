#include "serve/events/episodes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace serve::events {
namespace {

using std::chrono::seconds;

const EpisodeClock::time_point kStart{};

EpisodeClock::time_point at(int secondsAfterStart) {
    return kStart + seconds(secondsAfterStart);
}

// One observation of the reader: `answered`, or not with result 2 at find_card.
struct Poll {
    int at;
    bool answered;
};

struct ReachabilityCase {
    const char* name;
    std::vector<Poll> polls;
    // The kinds reported, in order, with the poll each came from.
    std::vector<std::pair<int, EventKind>> expected;
};

void PrintTo(const ReachabilityCase& c, std::ostream* out) {
    *out << c.name;
}

class ReachabilityTest : public testing::TestWithParam<ReachabilityCase> {};

TEST_P(ReachabilityTest, ReportsOnceWhenAnOutageOutlastsTheLimitAndOnceWhenItEnds) {
    ReaderReachability reachability(1001);
    std::vector<std::pair<int, EventKind>> reported;
    for (const Poll& poll : GetParam().polls) {
        const std::optional<ServiceEvent> event =
            poll.answered ? reachability.answered(at(poll.at))
                          : reachability.unanswered(2, "find_card", at(poll.at));
        if (event) reported.emplace_back(poll.at, event->kind);
    }
    EXPECT_EQ(reported, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Polls, ReachabilityTest,
    testing::Values(
        ReachabilityCase{"answering", {{0, true}, {1, true}, {120, true}}, {}},
        // Exactly the limit is not more than a minute.
        ReachabilityCase{"short_outage", {{0, false}, {30, false}, {60, false}, {61, true}}, {}},
        ReachabilityCase{"long_outage_polled_every_second",
                         [] {
                             std::vector<Poll> polls;
                             for (int s = 10; s <= 200; ++s) polls.push_back({s, false});
                             polls.push_back({201, true});
                             polls.push_back({202, true});
                             return polls;
                         }(),
                         {{71, EventKind::ReaderUnreachable}, {201, EventKind::ReaderReachable}}},
        ReachabilityCase{"two_outages",
                         {{0, false},
                          {100, false},
                          {101, true},
                          {200, false},
                          {230, true},
                          {300, false},
                          {400, false},
                          {500, false},
                          {600, true}},
                         {{100, EventKind::ReaderUnreachable},
                          {101, EventKind::ReaderReachable},
                          {400, EventKind::ReaderUnreachable},
                          {600, EventKind::ReaderReachable}}},
        // An answer in between starts the minute again.
        ReachabilityCase{"answer_restarts_the_minute",
                         {{0, false}, {50, true}, {55, false}, {100, false}, {116, false}},
                         {{116, EventKind::ReaderUnreachable}}}),
    [](const testing::TestParamInfo<ReachabilityCase>& info) { return info.param.name; });

TEST(ReaderReachability, EventsTellThePortTheResultAndHowLong) {
    ReaderReachability reachability(3, seconds(60));
    EXPECT_FALSE(reachability.unanswered(1, "set_baud", at(5)));
    const std::optional<ServiceEvent> down = reachability.unanswered(1, "set_baud", at(90));
    ASSERT_TRUE(down);
    EXPECT_EQ(down->field("READER_PORT"), "3");
    EXPECT_EQ(down->field("RESULT_CODE"), "1");
    EXPECT_EQ(down->field("READ_STEP"), "set_baud");
    EXPECT_EQ(down->field("UNREACHABLE_SECONDS"), "85");
    EXPECT_EQ(down->message,
              "the reader on port 3 has not answered for 85 s: result 1 at set_baud");
    const std::optional<ServiceEvent> up = reachability.answered(at(125));
    ASSERT_TRUE(up);
    EXPECT_EQ(up->field("UNREACHABLE_SECONDS"), "120");
    EXPECT_EQ(up->message, "the reader on port 3 answers again after 120 s");
}

TEST(RefusalSummary, FirstRefusalAtOnceThenAtMostOneSummaryAnHour) {
    RefusalSummary summary(seconds(3600));
    const std::optional<ServiceEvent> first = summary.refusedOrigin(at(10));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->kind, EventKind::CallersRefused);
    EXPECT_EQ(first->field("REFUSED_ORIGINS"), "1");
    EXPECT_EQ(first->field("REFUSED_SESSIONS"), "0");
    // A flood within the hour is counted, not reported.
    for (int s = 11; s + 2 < 3610; s += 3) {
        EXPECT_FALSE(summary.refusedOrigin(at(s)));
        EXPECT_FALSE(summary.refusedSession(at(s + 1)));
        EXPECT_FALSE(summary.due(at(s + 2)));
    }
    const std::optional<ServiceEvent> second = summary.due(at(3610));
    ASSERT_TRUE(second);
    EXPECT_EQ(second->field("REFUSED_ORIGINS"), "1199");
    EXPECT_EQ(second->field("REFUSED_SESSIONS"), "1199");
    EXPECT_EQ(second->field("COUNTED_SECONDS"), "3599");
    // Nothing held: the timer reports nothing, and the next refusal after
    // the following hour is reported at once.
    EXPECT_FALSE(summary.due(at(9000)));
    const std::optional<ServiceEvent> third = summary.refusedSession(at(9000));
    ASSERT_TRUE(third);
    EXPECT_EQ(third->field("REFUSED_ORIGINS"), "0");
    EXPECT_EQ(third->field("REFUSED_SESSIONS"), "1");
}

TEST(RefusalSummary, ARefusalAfterTheHourCarriesTheOnesHeldBack) {
    RefusalSummary summary(seconds(3600));
    ASSERT_TRUE(summary.refusedSession(at(0)));
    EXPECT_FALSE(summary.refusedSession(at(100)));
    EXPECT_FALSE(summary.refusedOrigin(at(3599)));
    const std::optional<ServiceEvent> next = summary.refusedOrigin(at(3600));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->field("REFUSED_SESSIONS"), "1");
    EXPECT_EQ(next->field("REFUSED_ORIGINS"), "2");
    EXPECT_EQ(next->field("COUNTED_SECONDS"), "3500");
}

TEST(FailureEpisode, ReportsTheFirstFailureOfEachEpisode) {
    FailureEpisode episode;
    std::string reported;
    for (const char step : std::string("ffsffffsfs")) {
        if (step == 's') {
            episode.succeeded();
            reported += '.';
        } else {
            reported += episode.failed() ? 'R' : '-';
        }
    }
    EXPECT_EQ(reported, "R-.R---.R.");
}

}  // namespace
}  // namespace serve::events
