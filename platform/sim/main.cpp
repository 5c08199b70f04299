// idcard-sim: the device model on a pty. Prints the pty's path on its first
// line, then serves until SIGINT or SIGTERM, taking commands (remove, place,
// place FILE) on its standard input, each answered with one line.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "platform/device/builtincard.h"
#include "platform/protocol/speeds.h"
#include "ptysimulator.h"
#include "simcommand.h"

namespace {

void usage(std::ostream& out) {
    out << "usage: idcard-sim [--card FILE] [--speed N] [--pace] [FAULT...]\n"
           "\n"
           "Serves a virtual card reader on a new pseudo-terminal and prints its\n"
           "path on the first line; runs until interrupted (SIGINT, SIGTERM).\n"
           "\n"
           "  --card FILE  the card image to hold (default: the built-in card)\n"
           "  --speed N    the device's line speed at start: 115200 (default),\n"
           "               57600, 38400, 19200 or 9600\n"
           "  --pace       send answers at the line speed (10 bits a byte)\n"
           "  --help       this text\n"
           "\n"
           "Commands on standard input, one a line, each answered \"ok\" or\n"
           "\"error: REASON\" on one line:\n"
           "  remove       take the card out of the field\n"
           "  place        put it back\n"
           "  place FILE   put the card image FILE in the field instead\n"
           "\n"
           "Faults:\n";
    for (device::Fault fault : device::kAllFaults)
        out << "  --" << device::faultName(fault) << '\n';
}

int badUsage(const std::string& message) {
    std::cerr << "idcard-sim: " << message << "\n(try --help)\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    device::CardImage card = device::builtinCard();
    int speed = protocol::kPowerUpSpeed;
    bool pace = false;
    std::set<device::Fault> faults;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            return 0;
        } else if (arg == "--card" || arg == "--speed") {
            if (i + 1 >= argc) return badUsage(std::string(arg) + " needs a value");
            const std::string value = argv[++i];
            if (arg == "--card") {
                std::string error;
                auto loaded = device::loadCardImage(value, &error);
                if (!loaded) return badUsage(error);
                card = std::move(*loaded);
            } else {
                char* end = nullptr;
                const long n = std::strtol(value.c_str(), &end, 10);
                if (*end != '\0' || !protocol::isLineSpeed(static_cast<int>(n)))
                    return badUsage("--speed must be 115200, 57600, 38400, 19200 or 9600");
                speed = static_cast<int>(n);
            }
        } else if (arg == "--pace") {
            pace = true;
        } else if (const auto fault = arg.starts_with("--") ? device::faultFromName(arg.substr(2))
                                                            : std::nullopt) {
            faults.insert(*fault);
        } else {
            return badUsage("unknown option " + std::string(arg));
        }
    }

    device::DeviceModel model(std::move(card), speed);
    for (device::Fault fault : faults) model.setFault(fault, true);

    // Block the stop signals before the serving thread starts, so only
    // sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::string error;
    auto sim = sim::PtySimulator::start(std::move(model), pace, &error);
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
