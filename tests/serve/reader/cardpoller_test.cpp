// The card poller: the events it derives from poll results, and what one
// poll asks of the reader (the scripted library logs every call).
#include "serve/reader/cardpoller.h"

#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <future>
#include <new>

#include "photo/bitmapheader.h"
#include "scriptedlibrary.h"
#include "serve/reader/readercontext.h"
#include "serve/reader/readerpoll.h"
#include "serve/runtime/log.h"

namespace {

using State = serve::CardPoller::FieldState;
using Field = serve::CardPoller::Field;
using Poll = serve::PollResult;

Poll empty() {
    return {};
}
Poll present() {
    Poll poll;
    poll.search.present = true;
    return poll;
}
// A card whose name is the one character `nameUnit`, read after a search.
Poll placed(char16_t nameUnit) {
    Poll poll = present();
    poll.read.emplace();
    poll.read->textRead = true;
    poll.read->text[0] = static_cast<std::uint8_t>(nameUnit);
    poll.read->decodedPhoto.assign(photo::kDecodedPhotoBufferBytes, 0x5A);
    return poll;
}
Poll searchFailed(int code) {
    Poll poll;
    poll.search.failure = reader::StepFailure{
        reader::ReadStep::FindCard, code, u"寻卡失败.ErrCode = " + std::u16string(1, u'0' + code)};
    return poll;
}

std::vector<std::string> eventsFor(Field& field, const std::vector<Poll>& polls) {
    std::vector<std::string> events;
    for (const Poll& poll : polls) {
        if (const auto event =
                serve::CardPoller::nextEvent(field, serve::CardPoller::polledField(poll)))
            events.push_back(*event);
    }
    return events;
}

bool isCard(const std::string& event, char name) {
    return event.rfind(
               std::string("{\"event\":\"card\",\"layout\":\"standard\",\"name\":\"") + name + "\"",
               0) == 0 &&
           event.find("\"photo\":\"data:image/bmp;base64,Qk3Ol") != std::string::npos;
}

TEST(CardPollerEvents, placeRemovePlaceAnotherAndErrorsOncePerChange) {
    Field field;
    const auto events = eventsFor(
        field, {empty(), empty(), placed('A'), present(), present(), empty(), empty(), placed('B'),
                searchFailed(2), searchFailed(2), searchFailed(3), placed('C'), empty()});
    ASSERT_EQ(events.size(), 7u);
    EXPECT_TRUE(isCard(events[0], 'A')) << events[0];
    EXPECT_EQ(events[1], "{\"event\":\"removed\"}");
    EXPECT_TRUE(isCard(events[2], 'B'));
    EXPECT_EQ(events[3],
              "{\"event\":\"error\",\"error\":{\"step\":\"find_card\",\"code\":2,\"message\":"
              "\"寻卡失败.ErrCode = 2\"}}");
    EXPECT_EQ(events[4],
              "{\"event\":\"error\",\"error\":{\"step\":\"find_card\",\"code\":3,\"message\":"
              "\"寻卡失败.ErrCode = 3\"}}");
    EXPECT_TRUE(isCard(events[5], 'C'));
    EXPECT_EQ(events[6], "{\"event\":\"removed\"}");
}

// A card read again while the one told is in the field (the field was not
// watched, or the selection failed) is told only when it is another card:
// a swap with no empty field between is one card event, no removal.
TEST(CardPollerEvents, aCardReadAgainIsToldOnlyWhenItIsAnotherCard) {
    Field field;
    const auto events = eventsFor(field, {placed('A'), placed('A'), present(), placed('B'),
                                          placed('B'), empty(), placed('B')});
    ASSERT_EQ(events.size(), 4u);
    EXPECT_TRUE(isCard(events[0], 'A'));
    EXPECT_TRUE(isCard(events[1], 'B'));
    EXPECT_EQ(events[2], "{\"event\":\"removed\"}");
    EXPECT_TRUE(isCard(events[3], 'B'));
    EXPECT_EQ(field.state, State::Card);
    EXPECT_EQ(field.card, events[3]);
}

TEST(CardPollerEvents, cardGoneBetweenSearchAndReadIsNoErrorAndAFailedReadIsOne) {
    Field field;
    field.state = State::Empty;
    Poll vanished = present();
    vanished.read.emplace();
    vanished.read->failure =
        reader::StepFailure{reader::ReadStep::FindCard, 128, u"寻卡失败.ErrCode = 128"};
    EXPECT_EQ(serve::CardPoller::nextEvent(field, serve::CardPoller::polledField(vanished)),
              std::nullopt);
    EXPECT_EQ(field.state, State::Empty);

    Poll unreadable = present();
    unreadable.read.emplace();
    unreadable.read->failure =
        reader::StepFailure{reader::ReadStep::ReadCard, 65, u"读取身份信息失败.ErrCode = 65"};
    EXPECT_EQ(serve::CardPoller::nextEvent(field, serve::CardPoller::polledField(unreadable)),
              "{\"event\":\"error\",\"error\":{\"step\":\"read_card\",\"code\":65,\"message\":"
              "\"读取身份信息失败.ErrCode = 65\"}}");
    EXPECT_EQ(serve::CardPoller::nextEvent(field, serve::CardPoller::polledField(unreadable)),
              std::nullopt);  // tried again, told once
    EXPECT_EQ(serve::CardPoller::nextEvent(field, serve::CardPoller::polledField(empty())),
              std::nullopt);
}

// What the worker hands the I/O thread: the field's state, the JSON already
// built, the failure the reader's log is told of, and whether a failed
// reselection was followed by a read.
TEST(CardPollerEvents, aPolledFieldCarriesItsJsonAndTheFailureToLog) {
    Poll reselectedSwap = placed('A');
    reselectedSwap.reselectFailed = true;
    Poll vanished = present();
    vanished.read.emplace();
    vanished.read->failure = reader::StepFailure{reader::ReadStep::FindCard, 128, u"gone"};
    struct Case {
        const char* what;
        Poll poll;
        State state;
        std::string error;
        std::optional<int> failureCode;
        bool readAfterFailedReselect;
    };
    const Case cases[] = {
        {"empty field", empty(), State::Empty, "", std::nullopt, false},
        {"card told still there", present(), State::Unknown, "", std::nullopt, false},
        {"card gone before the read", vanished, State::Empty, "", std::nullopt, false},
        {"search failed", searchFailed(2), State::Error,
         "{\"step\":\"find_card\",\"code\":2,\"message\":\"寻卡失败.ErrCode = 2\"}", 2, false},
        {"card read", placed('A'), State::Card, "", std::nullopt, false},
        {"card read after a failed reselection", reselectedSwap, State::Card, "", std::nullopt,
         true},
    };
    for (const Case& c : cases) {
        const serve::CardPoller::PolledField polled = serve::CardPoller::polledField(c.poll);
        EXPECT_EQ(polled.state, c.state) << c.what;
        EXPECT_EQ(polled.error, c.error) << c.what;
        EXPECT_EQ(polled.failure ? std::optional<int>(polled.failure->code) : std::nullopt,
                  c.failureCode)
            << c.what;
        EXPECT_EQ(polled.readAfterFailedReselect, c.readAfterFailedReselect) << c.what;
        if (c.state == State::Error)
            EXPECT_EQ(polled.event, "{\"event\":\"error\",\"error\":" + c.error + "}") << c.what;
        if (c.state == State::Card) EXPECT_TRUE(isCard(polled.event, 'A')) << c.what;
    }
}

// One poll after another on COM3 at 115200, each with what the scripted
// reader answers and the calls the poll makes (names only).
struct PollStep {
    const char* what;
    bool cardTold;
    bool reselect;
    int msSinceLastPoll;
    bool otherJobBefore;  // a job of its own ran on the reader meanwhile
    readertest::Script answers;
    std::vector<std::string> calls;
    bool cardPresent;
    bool cardRead;
    std::optional<int> failureCode = std::nullopt;
};

// The calls of a full read after the search, and the script answering them.
const std::vector<std::string> kReadCalls = {"SDT_SetCOMBaud",      "SDT_GetSAMIDToStr",
                                             "SDT_StartFindIDCard", "SDT_SelectIDCard",
                                             "SDT_ReadBaseFPMsg",   "unpack"};
readertest::Script searchAndRead(std::deque<int> setComBaud, std::deque<int> selectCard = {144}) {
    return {.setComBaud = std::move(setComBaud),
            .getSamId = {144},
            .findCard = {159, 159},
            .selectCard = std::move(selectCard),
            .readFp = {144},
            .unpack = {1}};
}
std::vector<std::string> then(std::vector<std::string> first,
                              const std::vector<std::string>& more) {
    first.insert(first.end(), more.begin(), more.end());
    return first;
}

// The names of the calls the scripted library logged.
std::vector<std::string> calls() {
    std::vector<std::string> names;
    for (const std::string& call : readertest::callLog())
        names.push_back(call.substr(0, call.find('(')));
    return names;
}

class ReaderPollTest : public testing::Test {
protected:
    serve::PollResult poll(const PollStep& step) {
        m_now += std::chrono::milliseconds(step.msSinceLastPoll);
        if (step.otherJobBefore) onWorker([] {});
        readertest::startScript(step.answers);
        serve::PollResult result;
        onWorker([&] { result = m_poll.run(step.cardTold, step.reselect); });
        return result;
    }

private:
    void onWorker(const std::function<void()>& job) {
        std::promise<void> done;
        ASSERT_TRUE(m_worker.submit([&] {
            job();
            done.set_value();
        }));
        done.get_future().wait();
    }

    serve::ReaderWorker m_worker{4};
    reader::ReaderLibrary m_library = readertest::scriptedLibrary();
    std::chrono::steady_clock::time_point m_now{};
    serve::ReaderPoll m_poll{m_library, 3, 115200, m_worker, [this] { return m_now; }};
};

TEST_F(ReaderPollTest, asksNoMoreThanTellsTheFieldAndReadsWhenTheCardMayBeAnother) {
    const std::vector<PollStep> steps = {
        {"a card placed: speed, search, read", false, true, 0, false, searchAndRead({144, 144}),
         then({"SDT_SetCOMBaud", "SDT_StartFindIDCard"}, kReadCalls), true, true},
        {"the card told, 100 ms on: selected again, no speed step",
         true,
         true,
         100,
         false,
         {.selectCard = {144}},
         {"SDT_SelectIDCard"},
         true,
         false},
        {"swapped: the selection is refused, the field searched and read", true, true, 100, false,
         searchAndRead({144}, {33, 144}),
         then({"SDT_SelectIDCard", "SDT_StartFindIDCard"}, kReadCalls), true, true},
        {"a gap of 200 ms: searched and read", true, true, 200, false, searchAndRead({144}),
         then({"SDT_StartFindIDCard"}, kReadCalls), true, true},
        {"another job ran meanwhile: searched and read", true, true, 100, true,
         searchAndRead({144}), then({"SDT_StartFindIDCard"}, kReadCalls), true, true},
        {"a reader that cannot select twice: searched only",
         true,
         false,
         100,
         false,
         {.findCard = {159}},
         {"SDT_StartFindIDCard"},
         true,
         false},
        {"taken away: the selection finds no card",
         true,
         true,
         100,
         false,
         {.selectCard = {128}},
         {"SDT_SelectIDCard"},
         false,
         false},
        {"the line falls silent: told at once",
         false,
         true,
         100,
         false,
         {.findCard = {2}},
         {"SDT_StartFindIDCard"},
         false,
         false,
         2},
        {"after a silent line the speed is set again",
         false,
         true,
         100,
         false,
         {.setComBaud = {144}, .findCard = {128}},
         {"SDT_SetCOMBaud", "SDT_StartFindIDCard"},
         false,
         false},
    };
    for (const PollStep& step : steps) {
        SCOPED_TRACE(step.what);
        const serve::PollResult result = poll(step);
        EXPECT_EQ(calls(), step.calls);
        EXPECT_EQ(result.search.present, step.cardPresent);
        EXPECT_EQ(result.read.has_value(), step.cardRead);
        if (step.cardRead) {
            EXPECT_FALSE(result.read->failure.has_value());
        }
        EXPECT_EQ(result.search.failure ? std::optional(result.search.failure->code) : std::nullopt,
                  step.failureCode);
    }
}

// A session locked or disconnected pauses the card events: the poller asks
// nothing of the reader, not even for a poll queued before the pause, and
// pushes nothing, not even a card read for a request; resumed, it polls at
// once and pushes the card in the field.
TEST(CardPollerPause, aPausedPollerAsksNothingOfTheReaderAndPushesNothing) {
    boost::asio::io_context io;  // this thread stands for the I/O thread
    const auto busy = boost::asio::make_work_guard(io);
    serve::ReaderWorker worker(4);
    const reader::ReaderLibrary library = readertest::scriptedLibrary();
    const serve::ReaderContext context{io, library, worker, 3, 115200};
    serve::CardPoller poller(context);
    readertest::startScript({});
    std::vector<std::string> events;
    int ticket = 0;
    const auto runReady = [&io] {
        io.restart();
        io.poll();
    };

    // Paused before anyone listens: a listener starts no poll.
    poller.pause();
    EXPECT_TRUE(poller.paused());
    ticket = poller.subscribe([&](const auto& event) { events.push_back(*event); });
    runReady();

    // A poll queued behind a job of the reader's, then paused: it asks nothing.
    std::promise<void> release;
    std::promise<void> held;
    ASSERT_TRUE(worker.submit([&] {
        held.set_value();
        release.get_future().wait();
    }));
    held.get_future().wait();
    poller.resume();  // queues a poll behind the held job
    poller.pause();
    release.set_value();
    io.restart();
    io.run_one();  // the dropped poll's end
    runReady();
    // A card read for a request meanwhile is not pushed either.
    poller.cardRead("{\"event\":\"card\",\"layout\":\"standard\"}");
    runReady();
    EXPECT_TRUE(readertest::callLog().empty());
    EXPECT_TRUE(events.empty());

    // Resumed: a poll at once, which finds the card and pushes it.
    readertest::startScript(searchAndRead({144, 144}));
    poller.resume();
    EXPECT_FALSE(poller.paused());
    io.restart();
    while (events.empty()) io.run_one();
    poller.unsubscribe(ticket);
    EXPECT_EQ(calls(), then({"SDT_SetCOMBaud", "SDT_StartFindIDCard"}, kReadCalls));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].rfind("{\"event\":\"card\"", 0), 0u) << events[0];
}

// A poll that fails inside the service (here the library's search throws)
// pushes one "internal" error while it goes on failing, and the poller
// goes on polling: once the search works again, the card is pushed.
int searchRuns = 0;
int IDCARD_LIBCALL throwingSearch(int port, unsigned char* managementInfo, int ifOpen) {
    if (++searchRuns <= 2) throw std::bad_alloc();
    return readertest::scriptedLibrary().startFindIdCard(port, managementInfo, ifOpen);
}

TEST(CardPollerFailure, aPollThatThrowsPushesOneInternalErrorAndPollingGoesOn) {
    boost::asio::io_context io;
    const auto busy = boost::asio::make_work_guard(io);
    serve::LogWriter log([](const serve::LogRecord&) {});
    serve::ReaderWorker worker(4);
    reader::ReaderLibrary library = readertest::scriptedLibrary();
    library.startFindIdCard = throwingSearch;
    searchRuns = 0;
    const serve::ReaderContext context{io, library, worker, 3, 115200};
    serve::CardPoller poller(context);
    // Each poll sets the speed first: two polls that throw, then the read.
    readertest::startScript(searchAndRead({144, 144, 144, 144}));
    std::vector<std::string> events;
    const int ticket = poller.subscribe([&](const auto& event) { events.push_back(*event); });
    while (events.size() < 2) io.run_one();
    poller.unsubscribe(ticket);
    worker.stop();

    EXPECT_EQ(searchRuns, 4);  // two that threw, then the poll's and the read's
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0],
              "{\"event\":\"error\",\"error\":{\"step\":\"internal\",\"message\":"
              "\"the service failed inside while it worked for this request; its log "
              "says more, and the next request is served\"}}");
    EXPECT_EQ(events[1].rfind("{\"event\":\"card\"", 0), 0u) << events[1];
}

}  // namespace
