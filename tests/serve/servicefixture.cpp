#include "servicefixture.h"

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "platform/device/builtincard.h"

namespace servetest {

ServiceTest::ServiceTest() {
    std::filesystem::create_directory(m_dir / "config");
    std::filesystem::create_directory(m_dir / "work");
}

RunningService ServiceTest::startService(std::vector<std::string> arguments,
                                         Environment environment) {
    arguments.insert(arguments.begin(), {"--listen", "0"});
    RunningService service;
    service.process = runService(std::move(arguments), std::move(environment));
    // Generous: a Wine program's first start on a loaded machine can take
    // well over ten seconds; a service that never prints fails all the same.
    service.port = portFromAddressLine(service.process->readLine(60'000));
    EXPECT_NE(service.port, 0) << service.process->errorOutput();
    return service;
}

std::unique_ptr<ChildProgram> ServiceTest::runService(std::vector<std::string> arguments,
                                                      Environment environment) {
    environment.emplace("XDG_CONFIG_HOME", (m_dir / "config").string());
    // "USB" is the built-in virtual reader unless the test sets it.
    environment.emplace("SDTAPI_PORT_1001", "virtual");
    // The Windows build's idcard-serve.exe runs through its launcher (Wine)
    // when IDCARD_SERVE_UNDER_TEST names it.
    std::string program = IDCARD_SERVE_PROGRAM;
    if (const char* exe = std::getenv("IDCARD_SERVE_UNDER_TEST"); exe && *exe) {
        arguments.insert(arguments.begin(), exe);
        const char* launcher = std::getenv("IDCARD_SERVE_LAUNCHER");
        program = launcher ? launcher : "";
    }
    return std::make_unique<ChildProgram>(program, arguments, environment,
                                          (m_dir / "work").string());
}

std::string ServiceTest::writeCard(const std::string& fileName, const std::string& name,
                                   bool garbagePhoto) {
    device::CardImage card = device::builtinCard();
    std::fill(card.text.begin(), card.text.begin() + 30, 0);
    for (std::size_t i = 0; i < name.size() && i < 15; ++i)
        card.text[2 * i] = static_cast<std::uint8_t>(name[i]);
    if (garbagePhoto) {
        std::mt19937 noise(7);
        for (auto& byte : card.photo) byte = static_cast<std::uint8_t>(noise());
    }
    const std::string path = (m_dir / fileName).string();
    EXPECT_TRUE(device::saveCardImage(path, card));
    return path;
}

std::string ServiceTest::logHolding(const ChildProgram& program, std::string_view text) {
    std::string log = program.errorOutput();
    for (int wait = 0; wait < 1000 && log.find(text) == std::string::npos; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        log = program.errorOutput();
    }
    return log;
}

}  // namespace servetest
