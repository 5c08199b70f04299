// Benchmark of idcard-serve against the in-process virtual reader, run on
// demand; prints figures and asserts nothing about time.
//  1. the read command in-process (as idcard-read runs it), for comparison;
//  2. POST /v1/card through the service with 1 and with 20 concurrent
//     clients on keep-alive connections: reads per second, median and p99
//     of the time to a card object (requests that come while a read runs
//     share the next one); a client turned away with 503 (too many waiting)
//     would try again after a millisecond, and those are counted;
//  3. 10,000 requests: the service's resident memory and open descriptors
//     after the first 1,000 and at the end;
//  4. 1,000 malformed requests of several kinds: how many got a 4xx, and
//     memory and descriptors after them;
//  5. the card events over the paced simulator (idcard-sim --pace, COM3 at
//     115200): the time from placing a card to its event and from taking it
//     away to "removed", at random moments, beside the same service's
//     POST /v1/card time (the read itself);
//  6. the line time the card events' polling takes over the paced simulator
//     at 115200 and 9600, with the field empty and with a card in place,
//     from the reader library's frame trace (SDTAPI_TRACE): the bytes each
//     way in 5 s of polling, as wire time at the line's speed.
// Card data is never printed. Exit status 1 when a request fails or the
// service stops answering.
// Run: build/bin/serve_bench [--reads N] [--placements N]
#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "childprocess.h"
#include "cli/consoleview.h"
#include "httpclient.h"
#include "reader/readcommand.h"
#include "serviceaddress.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::duration<double, std::milli>;

struct Figures {
    double perSecond;
    double median;
    double p99;
    int busy = 0;  // 503 answers (the queue was full), each tried again
};

Figures summarise(std::vector<double> latencies, double seconds) {
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
        return latencies[static_cast<std::size_t>(q * (latencies.size() - 1))];
    };
    return {latencies.size() / seconds, at(0.5), at(0.99)};
}

void print(const char* what, const Figures& f) {
    std::printf("%-34s %8.0f reads/s   median %7.3f ms   p99 %7.3f ms", what, f.perSecond, f.median,
                f.p99);
    if (f.busy > 0) std::printf("   (%d answers 503, tried again)", f.busy);
    std::printf("\n");
}

Figures inProcess(int reads) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("serve-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    std::vector<double> latencies;
    const auto start = Clock::now();
    for (int i = 0; i < reads; ++i) {
        cli::ConsoleView view(1001, 115200);
        const auto t = Clock::now();
        reader::ReadCommand(view);
        latencies.push_back(Millis(Clock::now() - t).count());
        if (!view.memo()) throw std::runtime_error("in-process read failed");
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(dir);
    return summarise(latencies, seconds);
}

// One keep-alive connection reading the card `count` times.
class Client {
public:
    explicit Client(int port) : m_port(port), m_socket(m_io) {
        m_socket.connect({net::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
    }
    int read() { return ask(http::verb::post, "/v1/card"); }
    int status() { return ask(http::verb::get, "/v1/status"); }

private:
    int ask(http::verb method, const char* target) {
        http::request<http::empty_body> request{method, target, 11};
        request.set(http::field::host, "127.0.0.1:" + std::to_string(m_port));
        request.set(http::field::origin, "http://127.0.0.1:" + std::to_string(m_port));
        if (method == http::verb::post) request.content_length(0);
        http::write(m_socket, request);
        http::response_parser<http::string_body> parser;
        parser.body_limit(1 << 20);
        http::read(m_socket, m_buffer, parser);
        return parser.get().result_int();
    }

    int m_port;
    net::io_context m_io;
    net::ip::tcp::socket m_socket;
    beast::flat_buffer m_buffer;
};

Figures throughService(int port, int clients, int total) {
    std::vector<std::vector<double>> latencies(clients);
    std::atomic<int> failures = 0, busy = 0;
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            Client client(port);
            for (int i = 0; i < total / clients; ++i) {
                // A client turned away with 503 tries again a millisecond
                // later; the latency is until its read is answered.
                const auto t = Clock::now();
                int status = client.read();
                for (; status == 503; status = client.read()) {
                    ++busy;
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                if (status != 200) ++failures;
                latencies[c].push_back(Millis(Clock::now() - t).count());
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (failures > 0)
        throw std::runtime_error(std::to_string(failures.load()) +
                                 " reads through the service failed");
    std::vector<double> all;
    for (auto& list : latencies) all.insert(all.end(), list.begin(), list.end());
    Figures figures = summarise(all, seconds);
    figures.busy = busy;
    return figures;
}

struct Usage {
    long rssKb = 0;
    long descriptors = 0;
};

Usage usageOf(pid_t pid) {
    Usage usage;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) usage.rssKb = std::stol(line.substr(6));
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
        ++usage.descriptors;
    return usage;
}

void printUsage(const char* when, const Usage& usage) {
    std::printf("  %-32s RSS %6ld KiB   descriptors %3ld\n", when, usage.rssKb, usage.descriptors);
}

std::string rawAnswer(int port, const std::string& bytes) {
    net::io_context io;
    net::ip::tcp::socket socket(io);
    socket.connect({net::ip::address_v4::loopback(), static_cast<unsigned short>(port)});
    beast::error_code error;
    net::write(socket, net::buffer(bytes), error);
    std::string answer;
    char chunk[1024];
    for (;;) {
        const std::size_t count = socket.read_some(net::buffer(chunk), error);
        if (error) break;
        answer.append(chunk, count);
    }
    return answer;
}

double percentile(std::vector<double> values, double q) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(q * (values.size() - 1))];
}

// Section 5. Card data is never printed: only whether the event is a card.
void eventLatencies(int placements) {
    testsupport::ChildProgram sim(IDCARD_SIM_PROGRAM, {"--pace", "--no-card"});
    const std::string pty = sim.readLine();
    if (pty.rfind("/dev/", 0) != 0) throw std::runtime_error("idcard-sim did not start");
    testsupport::ChildProgram service(IDCARD_SERVE_PROGRAM, {"--listen", "0", "--port", "COM3"},
                                      {{"SDTAPI_PORT_3", pty}});
    const int port = servetest::portFromAddressLine(service.readLine());
    if (port == 0) throw std::runtime_error("idcard-serve did not start");
    const auto command = [&sim](const std::string& line) {
        if (sim.command(line) != "ok") throw std::runtime_error("idcard-sim refused " + line);
    };

    // The read itself, with nobody listening (no polls between).
    command("place");
    std::vector<double> reads;
    Client client(port);
    for (int i = 0; i < 10; ++i) {
        const auto t = Clock::now();
        if (client.read() != 200) throw std::runtime_error("a read over the simulator failed");
        reads.push_back(Millis(Clock::now() - t).count());
    }
    std::vector<double> searches;
    for (int i = 0; i < 10; ++i) {
        const auto t = Clock::now();
        if (client.status() != 200) throw std::runtime_error("a status over the simulator failed");
        searches.push_back(Millis(Clock::now() - t).count());
    }
    command("remove");
    const double read = percentile(reads, 0.5);

    servetest::EventClient events(port, "http://127.0.0.1:" + std::to_string(port));
    if (!events.ok()) throw std::runtime_error("the event stream did not open");
    std::mt19937 random(17);
    std::uniform_int_distribution<int> pause(300, 800);  // ms: any phase of the polls
    std::vector<double> placed, removed;
    for (int i = 0; i < placements; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        auto t = Clock::now();
        command("place");
        if (events.next().rfind("{\"event\":\"card\",", 0) != 0)
            throw std::runtime_error("no card event after a placement");
        placed.push_back(Millis(Clock::now() - t).count());

        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        t = Clock::now();
        command("remove");
        if (events.next() != "{\"event\":\"removed\"}")
            throw std::runtime_error("no removed event after a removal");
        removed.push_back(Millis(Clock::now() - t).count());
    }
    const double placedP50 = percentile(placed, 0.5), placedP90 = percentile(placed, 0.9);
    std::printf("card events over the paced simulator at 115200, %d placements:\n", placements);
    std::printf("  POST /v1/card (the read)        median %5.0f ms\n", read);
    std::printf("  GET /v1/status (one search)     median %5.0f ms\n", percentile(searches, 0.5));
    std::printf(
        "  placement to the card event     p50 %5.0f ms (read %+4.0f ms, x%.2f)   "
        "p90 %5.0f ms (read %+4.0f ms, x%.2f)\n",
        placedP50, placedP50 - read, placedP50 / read, placedP90, placedP90 - read,
        placedP90 / read);
    std::printf("  removal to the removed event    p50 %5.0f ms   p90 %5.0f ms\n",
                percentile(removed, 0.5), percentile(removed, 0.9));
}

// Section 6. The trace holds one line per frame with its length ("frame N");
// only lengths are read from it.
void pollLineShare(int baud, bool cardInPlace) {
    const std::filesystem::path trace = std::filesystem::temp_directory_path() /
                                        ("serve_bench_trace_" + std::to_string(::getpid()));
    std::filesystem::remove(trace);
    std::vector<std::string> simArguments{"--pace"};
    if (!cardInPlace) simArguments.push_back("--no-card");
    testsupport::ChildProgram sim(IDCARD_SIM_PROGRAM, simArguments);
    const std::string pty = sim.readLine();
    if (pty.rfind("/dev/", 0) != 0) throw std::runtime_error("idcard-sim did not start");
    testsupport::ChildProgram service(
        IDCARD_SERVE_PROGRAM, {"--listen", "0", "--port", "COM3", "--baud", std::to_string(baud)},
        {{"SDTAPI_PORT_3", pty}, {"SDTAPI_TRACE", trace.string()}});
    const int port = servetest::portFromAddressLine(service.readLine());
    if (port == 0) throw std::runtime_error("idcard-serve did not start");
    servetest::EventClient events(port, "http://127.0.0.1:" + std::to_string(port));
    if (!events.ok()) throw std::runtime_error("the event stream did not open");
    if (cardInPlace && events.next().rfind("{\"event\":\"card\",", 0) != 0)
        throw std::runtime_error("no card event");
    std::this_thread::sleep_for(std::chrono::seconds(1));  // past the first polls

    const auto from = std::filesystem::file_size(trace);
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::ifstream lines(trace, std::ios::binary);
    lines.seekg(static_cast<std::streamoff>(from));
    long bytes = 0, commands = 0;
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(" frame ");
        if (at == std::string::npos) continue;
        bytes += std::atol(line.c_str() + at + 7);
        if (line.find(" host>reader ") != std::string::npos) ++commands;
    }
    std::filesystem::remove(trace);
    const double busy = bytes * 10.0 / baud / seconds;  // 10 bits a byte on the line
    std::printf("  %6d, %-13s %5.1f exchanges/s   %6.0f bytes/s   line busy %5.1f %%\n", baud,
                cardInPlace ? "card in place" : "field empty", commands / seconds, bytes / seconds,
                100.0 * busy);
}

}  // namespace

int main(int argc, char** argv) {
    int reads = 2000, placements = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--reads") reads = std::max(20, std::atoi(argv[i + 1]));
        if (std::string(argv[i]) == "--placements")
            placements = std::max(1, std::atoi(argv[i + 1]));
    }
    // Every read below is of the built-in virtual reader on "USB".
    ::setenv("SDTAPI_PORT_1001", "virtual", 1);
    try {
        print("read command in-process", inProcess(reads));

        testsupport::ChildProgram service(IDCARD_SERVE_PROGRAM, {"--listen", "0"});
        const int port = servetest::portFromAddressLine(service.readLine());
        if (port == 0) throw std::runtime_error("idcard-serve did not start");
        print("through the service, 1 client", throughService(port, 1, reads));
        print("through the service, 20 clients", throughService(port, 20, reads));

        std::printf("10,000 requests (POST /v1/card, 20 clients):\n");
        throughService(port, 20, 1000);
        const Usage afterFirst = usageOf(service.pid());
        printUsage("after the first 1,000", afterFirst);
        throughService(port, 20, 9000);
        const Usage afterAll = usageOf(service.pid());
        printUsage("after 10,000", afterAll);

        const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
        const std::vector<std::string> malformed{
            "GARBAGE\r\n\r\n",
            "GET / HTTP/9.9\r\n" + host + "\r\n",
            "POST /v1/card HTTP/1.1\r\n" + host + "Content-Length: x\r\n\r\n",
            "GET / HTTP/1.1\r\n" + host + "X: " + std::string(20000, 'a') + "\r\n\r\n",
            "POST /v1/card HTTP/1.1\r\n" + host + "Content-Length: 5000\r\n\r\n" +
                std::string(5000, 'b'),
            "POST /v1/card HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n",
            "POST /v1/card HTTP/1.1\r\n" + host + "Origin: null\r\nConnection: close\r\n\r\n",
            std::string("\x00\xff\r\n\r\n", 6),
        };
        int answered4xx = 0;
        for (int i = 0; i < 1000; ++i) {
            const std::string answer = rawAnswer(port, malformed[i % malformed.size()]);
            if (answer.size() > 12 && answer.rfind("HTTP/1.1 4", 0) == 0) ++answered4xx;
        }
        std::printf("1,000 malformed requests: %d answered 4xx\n", answered4xx);
        printUsage("after them", usageOf(service.pid()));
        if (Client(port).read() != 200)
            throw std::runtime_error("the service stopped reading after them");
        std::printf("  the service still reads the card\n");
        eventLatencies(placements);
        std::printf("polling's share of the line (paced simulator, one listener, 5 s):\n");
        for (const int baud : {115200, 9600})
            for (const bool card : {false, true}) pollLineShare(baud, card);
        return answered4xx == 1000 ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "serve_bench: %s\n", error.what());
        return 1;
    }
}
