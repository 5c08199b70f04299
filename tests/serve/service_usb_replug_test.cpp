// The service on a USB reader emulated by umockdev (usbtestbed.h), through
// our reader library's USB transport: a listener is told when the reader is
// unplugged and gets the card again when it is plugged back, the service
// running on all along. The service is a child process: it inherits the
// preload library and the test bed's folder (UMOCKDEV_DIR), and the test
// bed's thread in this process answers its requests.
#include <gtest/gtest.h>

#include "platform/device/builtincard.h"
#include "servicefixture.h"
#include "usbtestbed.h"

namespace servetest {
namespace {

using sdtapitest::UsbReaderDevice;
using sdtapitest::UsbTestbed;

class ServiceOverUsb : public ServiceTest {
protected:
    void SetUp() override {
        std::string why;
        if (!sdtapitest::usbTestbedAvailable(&why)) GTEST_SKIP() << why;
        m_bed = std::make_unique<UsbTestbed>();
    }
    void TearDown() override { m_bed.reset(); }

    // idcard-serve reading "USB" (port 1001), our library's first USB reader.
    RunningService startOnUsb() { return startService({}, {{"SDTAPI_PORT_1001", "usb"}}); }

    std::unique_ptr<UsbTestbed> m_bed;
};

bool isError(const std::string& event) {
    return event.rfind("{\"event\":\"error\",\"error\":{\"step\":\"", 0) == 0;
}

TEST_F(ServiceOverUsb, unpluggedReaderIsAnErrorEventAndPluggedBackItsCardComesAgain) {
    UsbReaderDevice& reader = m_bed->add({}, device::builtinCard());
    RunningService service = startOnUsb();
    EventClient events(service.port, service.ownOrigin());
    ASSERT_TRUE(events.ok());
    const std::string card = events.next();
    ASSERT_EQ(card.rfind("{\"event\":\"card\",\"layout\":\"standard\",", 0), 0u)
        << card.substr(0, 100) << "\n"
        << service.process->errorOutput();

    m_bed->unplug(reader);
    // Pulled during a poll's exchange or between two, the reader is an
    // error; polls that find no reader at all then say it is absent.
    std::string error = events.next();
    ASSERT_TRUE(isError(error)) << error.substr(0, 200);
    while (error.find("\"port_problem\":{\"cause\":\"no_usb_reader\"") == std::string::npos) {
        error = events.next();
        ASSERT_TRUE(isError(error)) << error.substr(0, 200);
    }

    m_bed->plugBack(reader);
    std::string again = events.next();
    while (isError(again)) again = events.next();
    EXPECT_EQ(again, card) << again.substr(0, 200);
    EXPECT_TRUE(service.process->running());
}

}  // namespace
}  // namespace servetest
