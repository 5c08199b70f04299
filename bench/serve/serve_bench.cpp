// Benchmark of idcard-serve against the in-process virtual reader, run on
// demand; prints figures and asserts nothing about time.
//  1. the read command in-process (as idcard-read runs it), for comparison;
//  2. POST /v1/card through the service with 1 and with 20 concurrent
//     clients on keep-alive connections: reads per second, median and p99
//     of the time to a card object; a client turned away with 503 (one read
//     runs, four wait) tries again after a millisecond, and those are counted;
//  3. 10,000 requests: the service's resident memory and open descriptors
//     after the first 1,000 and at the end;
//  4. 1,000 malformed requests of several kinds: how many got a 4xx, and
//     memory and descriptors after them.
// Card data is never printed. Exit status 1 when a request fails or the
// service stops answering.
// Run: build/bin/serve_bench [--reads N]
#include <algorithm>
#include <atomic>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "childprocess.h"
#include "serviceaddress.h"
#include "cli/consoleview.h"
#include "reader/readcommand.h"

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
    int read() {
        http::request<http::empty_body> request{http::verb::post, "/v1/card", 11};
        request.set(http::field::host, "127.0.0.1:" + std::to_string(m_port));
        request.set(http::field::origin, "http://127.0.0.1:" + std::to_string(m_port));
        request.content_length(0);
        http::write(m_socket, request);
        http::response_parser<http::string_body> parser;
        parser.body_limit(1 << 20);
        http::read(m_socket, m_buffer, parser);
        return parser.get().result_int();
    }

private:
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

}  // namespace

int main(int argc, char** argv) {
    int reads = 2000;
    if (argc == 3 && std::string(argv[1]) == "--reads") reads = std::max(20, std::atoi(argv[2]));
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
        return answered4xx == 1000 ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "serve_bench: %s\n", error.what());
        return 1;
    }
}
