// The card events over WebSocket, with idcard-sim on a pty taking the card
// away and putting it (or another) back through its standard input.
#include <gtest/gtest.h>

#include <thread>

#include "servicefixture.h"

namespace servetest {
namespace {

class ServiceEvents : public ServiceTest {
protected:
    // The simulator on a pty, and the service reading it as COM3.
    RunningService startWithSimulator(std::vector<std::string> simArguments = {}) {
        m_sim = std::make_unique<ChildProgram>(IDCARD_SIM_PROGRAM, simArguments);
        const std::string pty = m_sim->readLine();
        EXPECT_EQ(pty.rfind("/dev/", 0), 0u) << pty;
        return startService({"--port", "COM3"}, {{"SDTAPI_PORT_3", pty}});
    }
    ChildProgram& sim() { return *m_sim; }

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

    // Left in the field for several polls: no further card event comes
    // before the removal.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(sim().command("remove"), "ok");
    EXPECT_EQ(events.next(), "{\"event\":\"removed\"}");
    EXPECT_EQ(service.process->errorOutput().find("Another"), std::string::npos);
}

TEST_F(ServiceEvents, cardAlreadyInPlaceIsPushedToTheFirstListenerAndEveryListenerGetsEvents) {
    RunningService service = startWithSimulator();
    EventClient first(service.port, service.ownOrigin());
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first.next().rfind("{\"event\":\"card\",", 0), 0u);
    EventClient second(service.port, service.ownOrigin());
    ASSERT_TRUE(second.ok());
    ASSERT_EQ(sim().command("remove"), "ok");
    EXPECT_EQ(first.next(), "{\"event\":\"removed\"}");
    EXPECT_EQ(second.next(), "{\"event\":\"removed\"}");
}

TEST_F(ServiceEvents, readerErrorsArePushedOnce) {
    RunningService service = startService({"--port", "COM3"}, {{"SDTAPI_PORT_3", "none"}});
    EventClient events(service.port, service.ownOrigin());
    ASSERT_TRUE(events.ok());
    EXPECT_EQ(events.next(),
              "{\"event\":\"error\",\"error\":{\"step\":\"get_baud\",\"code\":1,\"message\":"
              "\"获取设备波特率失败."
              "ErrCode = 1\"}}");
}

}  // namespace
}  // namespace servetest
