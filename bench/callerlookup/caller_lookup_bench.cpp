// What the service's check of its callers' account costs per connection on
// Linux: the socket-diagnostics lookup of the connection's other end
// (serve::tcpSocketOwner), timed alone over many lookups, with 1 and 200
// other connections open. Prints figures; asserts nothing about time.
//   caller_lookup_bench [--lookups N]
#include <algorithm>
#include <boost/asio.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "serve/access/sockdiag_linux.h"

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

struct Connection {
    tcp::socket client;
    tcp::socket served;
};

void measure(int openConnections, int lookups) {
    net::io_context io;
    tcp::acceptor acceptor(io, {net::ip::make_address("127.0.0.1"), 0});
    std::vector<std::unique_ptr<Connection>> connections;
    for (int i = 0; i < openConnections; ++i) {
        auto connection =
            std::make_unique<Connection>(Connection{tcp::socket(io), tcp::socket(io)});
        connection->client.connect(acceptor.local_endpoint());
        connection->served = acceptor.accept();
        connections.push_back(std::move(connection));
    }
    std::vector<double> micros;
    micros.reserve(lookups);
    int unknown = 0;
    for (int i = 0; i < lookups; ++i) {
        const Connection& connection = *connections[i % connections.size()];
        const auto start = std::chrono::steady_clock::now();
        const auto owner = serve::tcpSocketOwner(connection.served.remote_endpoint(),
                                                 connection.served.local_endpoint());
        const auto end = std::chrono::steady_clock::now();
        if (!owner) ++unknown;
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    std::sort(micros.begin(), micros.end());
    std::printf(
        "%4d connections open, %6d lookups: median %6.1f us   p99 %6.1f us   max %7.1f us"
        "   owner not told %d\n",
        openConnections, lookups, micros[micros.size() / 2], micros[micros.size() * 99 / 100],
        micros.back(), unknown);
}

}  // namespace

int main(int argc, char** argv) {
    int lookups = 20000;
    if (argc == 3 && std::strcmp(argv[1], "--lookups") == 0) lookups = std::atoi(argv[2]);
    if (lookups <= 0) {
        std::fprintf(stderr, "usage: caller_lookup_bench [--lookups N]\n");
        return 64;
    }
    measure(1, lookups);
    measure(200, lookups);
    return 0;
}
