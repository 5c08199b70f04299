#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "serve/access/portholder.h"
#include "serve/access/sockdiag_linux.h"

namespace serve {
namespace {

namespace fs = std::filesystem;

// The process holding the socket `inode` open, and its program's name, as
// far as /proc shows them to this process.
std::optional<std::pair<long, std::string>> processHolding(std::uint64_t inode) {
    const std::string link = "socket:[" + std::to_string(inode) + "]";
    std::error_code error;
    for (const fs::directory_entry& process : fs::directory_iterator("/proc", error)) {
        const std::string name = process.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code unreadable;
        for (const fs::directory_entry& fd :
             fs::directory_iterator(process.path() / "fd", unreadable)) {
            std::error_code gone;
            if (fs::read_symlink(fd.path(), gone).string() != link) continue;
            std::string program;
            std::ifstream comm(process.path() / "comm");
            std::getline(comm, program);
            return std::make_pair(std::stol(name), program);
        }
    }
    return std::nullopt;
}

std::string accountText(std::uint32_t uid) {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return "account " + std::string(found->pw_name) + " (" + std::to_string(uid) + ")";
    return "account " + std::to_string(uid);
}

}  // namespace

std::optional<std::string> portHolderText(const boost::asio::ip::address& address,
                                          unsigned short port) {
    const auto protocol = address.is_v4() ? boost::asio::ip::tcp::v4() : boost::asio::ip::tcp::v6();
    for (const ListeningSocket& socket : listeningSockets(protocol)) {
        if (socket.local.port() != port) continue;
        if (socket.local.address() != address && !socket.local.address().is_unspecified()) continue;
        const auto process = processHolding(socket.inode);
        if (!process) return "held by a program of " + accountText(socket.uid);
        return "held by " + process->second + " (process " + std::to_string(process->first) +
               ") of " + accountText(socket.uid);
    }
    return std::nullopt;
}

}  // namespace serve
