// idcard-sim: the device model on a pty. Prints the pty's path on its first
// line, then serves until SIGINT or SIGTERM, taking commands (simcommand.h)
// on its standard input, each answered with one line. Exit status: 0
// stopped, 1 cannot start, 64 bad options.
#include <pthread.h>

#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/commandline.h"
#include "base/portoptions.h"
#include "platform/device/builtincard.h"
#include "platform/protocol/speeds.h"
#include "ptysimulator.h"
#include "simcommand.h"

namespace {

constexpr int kExitUsage = 64;

std::string usageText() {
    std::string text =
        "Usage: idcard-sim [--card FILE] [--speed N] [--pace] [FAULT...]\n"
        "\n"
        "Serves a virtual card reader on a new pseudo-terminal and prints its\n"
        "path on the first line; runs until interrupted (SIGINT, SIGTERM).\n"
        "\n"
        "  --card FILE  the card image to hold (default: the built-in card)\n" +
        base::speedOptionHelp("--speed N", "the device's line speed at start", 15) +
        "  --pace       send answers at the line speed (10 bits a byte)\n"
        "  -h, --help   this text\n"
        "\n"
        "Commands on standard input, one a line, each answered \"ok\" or\n"
        "\"error: REASON\" on one line:\n"
        "  remove       take the card out of the field\n"
        "  place        put it back\n"
        "  place FILE   put the card image FILE in the field instead\n"
        "  fault NAME on|off\n"
        "               switch a fault (below, without its dashes) on or off\n"
        "  heard WHAT   \"ok N\": how many of WHAT the device has heard so far\n"
        "  wait WHAT N  \"ok\" once the device has heard N of WHAT in all (at\n"
        "               most " +
        std::to_string(sim::kWaitLimit.count()) +
        " s)\n"
        "WHAT: frames, searches, selections, reads.\n"
        "\n"
        "Faults:\n";
    for (device::Fault fault : device::kAllFaults)
        text += "  --" + std::string(device::faultName(fault)) + '\n';
    return text;
}

struct SimOptions {
    device::CardImage card = device::builtinCard();
    int speed = protocol::kPowerUpSpeed;
    bool pace = false;
    std::set<device::Fault> faults;
    bool help = false;
};

// The options given, or the fault in the command line in `error`.
std::optional<SimOptions> parseOptions(std::span<const std::string_view> arguments,
                                       std::string& error) {
    std::vector<std::string> faultOptions;
    for (device::Fault fault : device::kAllFaults)
        faultOptions.push_back("--" + std::string(device::faultName(fault)));
    std::vector<base::OptionSpec> specs{
        {"--card", true, "a card image file"},
        {"--speed", true, base::speedChoicesText()},
        {"--pace"},
    };
    for (const std::string& name : faultOptions) specs.push_back({name});

    const base::ScannedCommandLine scanned = base::scanCommandLine(arguments, specs);
    if (!scanned.error.empty()) {
        error = scanned.error;
        return std::nullopt;
    }
    SimOptions options;
    options.help = scanned.help;
    for (const auto& [name, value] : scanned.options) {
        if (name == "--card") {
            auto card = device::loadCardImage(std::string(value), &error);
            if (!card) return std::nullopt;
            options.card = std::move(*card);
        } else if (name == "--speed") {
            const auto speed = base::speedOption(value, &error);
            if (!speed) return std::nullopt;
            options.speed = *speed;
        } else if (name == "--pace") {
            options.pace = true;
        } else {
            options.faults.insert(*device::faultFromName(name.substr(2)));
        }
    }
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    std::string error;
    auto options = parseOptions(arguments, error);
    if (!options) {
        std::cerr << "idcard-sim: " << error << "\n\n" << usageText();
        return kExitUsage;
    }
    if (options->help) {
        std::cout << usageText();
        return 0;
    }

    device::DeviceModel model(std::move(options->card), options->speed);
    for (device::Fault fault : options->faults) model.setFault(fault, true);

    // Block the stop signals before the serving thread starts, so only
    // sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    auto sim = sim::PtySimulator::start(std::move(model), options->pace, &error);
    if (!sim) {
        std::cerr << "idcard-sim: " << error << '\n';
        return 1;
    }
    std::cout << sim->path() << std::endl;

    // Commands until standard input ends; serving goes on after that. The
    // thread is left blocked in its read when a stop signal ends the program,
    // sharing the simulator so that it outlives main's copy.
    std::shared_ptr<sim::PtySimulator> simulator = std::move(sim);
    std::thread commands([simulator] {
        std::string line;
        while (std::getline(std::cin, line)) {
            if (const auto answer = sim::runSimCommand(line, *simulator))
                std::cout << *answer << std::endl;
        }
    });
    commands.detach();

    int signal = 0;
    sigwait(&stopSignals, &signal);
    simulator->stop();
    return 0;
}
