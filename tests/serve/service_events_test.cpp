// The card events over WebSocket, with idcard-sim on a pty taking the card
// away and putting it (or another) back through its standard input.
#include <gtest/gtest.h>

#include <boost/asio/write.hpp>
#include <filesystem>
#include <fstream>
#include <thread>

#include "servicefixture.h"

namespace servetest {
namespace {

class ServiceEvents : public ServiceTest {
protected:
    // The simulator on a pty, and the service reading it as COM3.
    RunningService startWithSimulator(std::vector<std::string> simArguments = {},
                                      std::vector<std::string> serviceArguments = {}) {
        m_sim = std::make_unique<ChildProgram>(IDCARD_SIM_PROGRAM, simArguments);
        const std::string pty = m_sim->readLine();
        EXPECT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
        serviceArguments.insert(serviceArguments.begin(), {"--port", "COM3"});
        return startService(serviceArguments, {{"SDTAPI_PORT_3", pty}});
    }
    ChildProgram& sim() { return *m_sim; }

    // How many of `what` (frames, searches, selections, reads) the
    // simulated device has heard so far.
    std::uint64_t heard(const std::string& what) {
        const std::string answer = sim().command("heard " + what);
        EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
        return answer.rfind("ok ", 0) == 0 ? std::stoull(answer.substr(3)) : 0;
    }
    // Returns once the device has heard `more` further `what` than `since`.
    void waitHeard(const std::string& what, std::uint64_t since, std::uint64_t more) {
        ASSERT_EQ(sim().command("wait " + what + " " + std::to_string(since + more)), "ok");
    }

private:
    std::unique_ptr<ChildProgram> m_sim;
};

bool isCardNamed(const std::string& event, const std::string& name) {
    return event.rfind("{\"event\":\"card\",\"layout\":\"standard\",\"name\":\"" + name + "\",",
                       0) == 0 &&
           event.find("\"photo\":\"data:image/bmp;base64,Qk3Ol") != std::string::npos;
}

TEST_F(ServiceEvents, placeRemovePlaceAnotherAndACardLeftInPlaceIsReadOnce) {
    const std::string other = writeCard("other.idcard", "Another");
    RunningService service = startWithSimulator({"--no-card"});
    EventClient events(service.port, service.ownOrigin());
    ASSERT_TRUE(events.ok());

    ASSERT_EQ(sim().command("place"), "ok");
    const std::string first = events.next();
    EXPECT_EQ(first.rfind("{\"event\":\"card\",\"layout\":\"standard\",\"name\":\"", 0), 0u)
        << first.substr(0, 80);
    EXPECT_FALSE(isCardNamed(first, "Another"));

    ASSERT_EQ(sim().command("remove"), "ok");
    EXPECT_EQ(events.next(), "{\"event\":\"removed\"}");

    ASSERT_EQ(sim().command("place " + other), "ok");
    EXPECT_TRUE(isCardNamed(events.next(), "Another"));

    // Left in the field for five polls (each selects the card told again,
    // or searches and selects): no further card event comes before the
    // removal.
    waitHeard("selections", heard("selections"), 5);
    ASSERT_EQ(sim().command("remove"), "ok");
    EXPECT_EQ(events.next(), "{\"event\":\"removed\"}");
    EXPECT_EQ(service.process->errorOutput().find("Another"), std::string::npos);
}

// A card already in place is told to every listener as it connects (read
// once: the same event), and every listener gets the events after it.
TEST_F(ServiceEvents, cardAlreadyInPlaceIsPushedToEachNewListenerAndEveryListenerGetsEvents) {
    RunningService service = startWithSimulator();
    EventClient first(service.port, service.ownOrigin());
    ASSERT_TRUE(first.ok());
    const std::string card = first.next();
    EXPECT_EQ(card.rfind("{\"event\":\"card\",", 0), 0u);
    EventClient second(service.port, service.ownOrigin());
    ASSERT_TRUE(second.ok());
    ASSERT_EQ(sim().command("remove"), "ok");
    EXPECT_EQ(first.next(), "{\"event\":\"removed\"}");
    // With the field empty, a new listener hears nothing until a card comes.
    EventClient third(service.port, service.ownOrigin());
    ASSERT_TRUE(third.ok());
    ASSERT_EQ(sim().command("place"), "ok");
    EXPECT_EQ(second.next(), card);
    EXPECT_EQ(second.next(), "{\"event\":\"removed\"}");
    EXPECT_EQ(third.next(), card);
}

// Stopped with clients connected (an event listener, a half-sent request, a
// request being answered), the service exits cleanly: under the sanitizers
// any use of a freed object or leak would make the status non-zero.
TEST_F(ServiceEvents, stopsCleanlyOnSigtermWithClientsConnected) {
    RunningService service = startWithSimulator();
    EventClient events(service.port, service.ownOrigin());
    ASSERT_TRUE(events.ok());
    EXPECT_EQ(events.next().rfind("{\"event\":\"card\",", 0), 0u);
    const std::uint64_t searches = heard("searches");
    boost::asio::io_context io;
    boost::asio::ip::tcp::socket partial(io), reading(io);
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(),
                                                  static_cast<unsigned short>(service.port));
    partial.connect(endpoint);
    boost::asio::write(partial, boost::asio::buffer(std::string("POST /v1/card HTTP/1.1\r\n")));
    reading.connect(endpoint);
    boost::asio::write(
        reading, boost::asio::buffer(
                     "POST /v1/card HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(service.port) +
                     "\r\nOrigin: " + service.ownOrigin() + "\r\nContent-Length: 0\r\n\r\n"));
    // The read under way: the device has heard a search since the request
    // was sent (a poll, with the card told, only selects it again).
    waitHeard("searches", searches, 1);
    EXPECT_EQ(service.process->stop(), 0) << service.process->errorOutput();
}

// A port with no device behind it is told with the cause. The reader
// library reads its settings file at every call, so the test gives the
// device back there.
TEST_F(ServiceEvents, aPortWithNoDeviceIsToldWithItsCause) {
    const auto settings = dir() / "config" / "idcard-reader" / "sdtapi.conf";
    const auto setPort3 = [&](const std::string& device) {
        std::filesystem::create_directories(settings.parent_path());
        std::ofstream(settings.string() + ".new") << "SDTAPI_PORT_3=" << device << "\n";
        std::filesystem::rename(settings.string() + ".new", settings);  // never half written
    };
    setPort3("none");
    RunningService service = startService({"--port", "COM3"});
    EventClient events(service.port, service.ownOrigin());
    ASSERT_TRUE(events.ok());
    EXPECT_EQ(events.next(),
              "{\"event\":\"error\",\"error\":{\"step\":\"get_baud\",\"code\":1,\"message\":"
              "\"获取设备波特率失败.ErrCode = 1\",\"port_problem\":{\"cause\":\"no_device\","
              "\"system_error\":0,\"text\":\"no device is set up for COM3\"}}}");
    setPort3("virtual");
    EXPECT_EQ(events.next().rfind("{\"event\":\"card\",", 0), 0u);
}

// A reader error is pushed once however many polls meet it; the next event
// is the next change.
TEST_F(ServiceEvents, readerErrorsArePushedOnce) {
    RunningService service = startWithSimulator({"--read-failure"});
    EventClient events(service.port, service.ownOrigin());
    ASSERT_TRUE(events.ok());
    EXPECT_EQ(events.next(),
              "{\"event\":\"error\",\"error\":{\"step\":\"read_card\",\"code\":65,\"message\":"
              "\"读取身份信息失败.ErrCode = 65\"}}");
    // Five more polls meet the same failure, each reading the card it found.
    waitHeard("reads", heard("reads"), 5);
    ASSERT_EQ(sim().command("fault read-failure off"), "ok");
    EXPECT_EQ(events.next().rfind("{\"event\":\"card\",", 0), 0u);
}

// A card swapped for another, over the simulator pacing its bytes at the
// line's speed, at the fastest and the slowest speed.
class SwappedCard : public ServiceEvents, public testing::WithParamInterface<int> {
protected:
    RunningService startPaced() {
        m_other = writeCard("other.idcard", "Another");
        return startWithSimulator({"--pace"}, {"--baud", std::to_string(GetParam())});
    }
    const std::string& other() const { return m_other; }

    // The next card event, past any removal or error told first.
    static std::string nextCard(EventClient& events) {
        std::string event;
        do {
            event = events.next();
        } while (event == "{\"event\":\"removed\"}" || event.rfind("{\"event\":\"error\"", 0) == 0);
        return event;
    }

private:
    std::string m_other;
};

// With no moment of empty field between, as a quick hand does: the other
// card is pushed, a listener that comes later is told it, and a read
// returns it.
TEST_P(SwappedCard, withNoEmptyFieldBetweenIsPushedAndToldToLaterListeners) {
    RunningService service = startPaced();
    EventClient events(service.port, service.ownOrigin());
    ASSERT_TRUE(events.ok());
    const std::string first = events.next();
    ASSERT_EQ(first.rfind("{\"event\":\"card\",", 0), 0u) << first.substr(0, 80);
    ASSERT_FALSE(isCardNamed(first, "Another"));

    ASSERT_EQ(sim().command("place " + other()), "ok");
    const std::string swapped = events.next();
    EXPECT_TRUE(isCardNamed(swapped, "Another")) << swapped.substr(0, 100);
    EventClient later(service.port, service.ownOrigin());
    ASSERT_TRUE(later.ok());
    const std::string told = later.next();
    EXPECT_TRUE(isCardNamed(told, "Another")) << told.substr(0, 100);
    const Reply read = request(service.port, "POST", "/v1/card", service.allowed());
    EXPECT_EQ(read.status, 200);
    EXPECT_NE(read.body.find("\"name\":\"Another\""), std::string::npos)
        << read.body.substr(0, 100);
}

// Taken away while a read for a request runs, and the other card put in
// once the host has asked something of the empty field: whatever the read
// met, the listeners end up told of the card in the field, and never of the
// first card again.
TEST_P(SwappedCard, byRemoveAndPlaceDuringAReadIsPushed) {
    RunningService service = startPaced();
    EventClient events(service.port, service.ownOrigin());
    ASSERT_TRUE(events.ok());
    ASSERT_EQ(events.next().rfind("{\"event\":\"card\",", 0), 0u);

    const std::uint64_t searches = heard("searches");
    Reply read;
    std::thread reading(
        [&] { read = request(service.port, "POST", "/v1/card", service.allowed()); });
    // The read under way: the device has heard its search (a poll, with the
    // card told, only selects it again).
    waitHeard("searches", searches, 1);
    ASSERT_EQ(sim().command("remove"), "ok");
    waitHeard("frames", heard("frames"), 1);
    ASSERT_EQ(sim().command("place " + other()), "ok");
    reading.join();
    EXPECT_NE(read.status, 0);

    const std::string swapped = nextCard(events);
    EXPECT_TRUE(isCardNamed(swapped, "Another")) << swapped.substr(0, 100);
    EventClient later(service.port, service.ownOrigin());
    ASSERT_TRUE(later.ok());
    const std::string told = later.next();
    EXPECT_TRUE(isCardNamed(told, "Another")) << told.substr(0, 100);
}

INSTANTIATE_TEST_SUITE_P(Speeds, SwappedCard, testing::Values(115200, 9600),
                         [](const testing::TestParamInfo<int>& info) {
                             return "at" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace servetest
