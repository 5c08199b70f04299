// The service under a systemd unit writes structured journal entries. The
// test is the journal: in a private mount namespace (unshare) its own
// datagram socket is /run/systemd/journal/socket, where libsystemd sends,
// and JOURNAL_STREAM names the service's standard error, as systemd sets it.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "servicefixture.h"

namespace servetest {
namespace {

using Entry = std::map<std::string, std::string>;

// The journal's native protocol: "NAME=value\n", or "NAME\n", a 64-bit
// little-endian length, the value and "\n" for a value that holds a line end.
Entry parseEntry(const std::string& datagram) {
    Entry entry;
    std::size_t at = 0;
    while (at < datagram.size()) {
        const std::size_t end = datagram.find('\n', at);
        const std::string line = datagram.substr(at, end - at);
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            entry[line.substr(0, equals)] = line.substr(equals + 1);
            at = end + 1;
            continue;
        }
        std::uint64_t size = 0;
        for (int i = 7; i >= 0; --i)
            size = size << 8 | static_cast<unsigned char>(datagram[end + 1 + i]);
        entry[line] = datagram.substr(end + 9, size);
        at = end + 9 + size + 1;
    }
    return entry;
}

// A datagram socket at `folder`/socket, read without waiting.
class JournalSocket {
public:
    explicit JournalSocket(const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (folder / "socket").string();
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        m_bound =
            m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~JournalSocket() {
        if (m_fd >= 0) close(m_fd);
    }
    bool bound() const { return m_bound; }

    // Every entry received so far. A datagram sent before the sender went on
    // is already queued here, so after the service has ended this is all.
    std::vector<Entry> received() {
        std::vector<char> buffer(1 << 20);
        for (;;) {
            const ssize_t size = recv(m_fd, buffer.data(), buffer.size(), 0);
            if (size < 0) break;
            m_entries.push_back(parseEntry(std::string(buffer.data(), size)));
        }
        return m_entries;
    }

private:
    int m_fd = -1;
    bool m_bound = false;
    std::vector<Entry> m_entries;
};

std::vector<Entry> entriesWith(const std::vector<Entry>& entries, const std::string& messageId) {
    std::vector<Entry> found;
    for (const Entry& entry : entries)
        if (entry.count("MESSAGE_ID") && entry.at("MESSAGE_ID") == messageId)
            found.push_back(entry);
    return found;
}

// util-linux's, in every Debian system.
constexpr const char* kUnshare = "/usr/bin/unshare";

constexpr const char* kStarted = "819a67f3103c496a8d86a73374c51518";
constexpr const char* kStopped = "133db0bd89944457ae752ba7ef9f7439";
constexpr const char* kLibraryUnusable = "1616c7abfb124fed84f643fb8f6bd56c";
constexpr const char* kSettingsProblem = "4fd2151b295c46f8bf2b8201dc5b309e";
constexpr const char* kCallersRefused = "ab43a247bd77413993a3960698fbed04";

class JournalTest : public ServiceTest {
protected:
    void SetUp() override {
        const bool root = geteuid() == 0;
        const testsupport::ProgramRun tried = testsupport::runProgram(
            kUnshare, {root ? "-m" : "-rm", "sh", "-c", "mount -t tmpfs none /run"});
        if (tried.exitStatus != 0)
            GTEST_SKIP() << "private mount namespaces are unavailable here (unshare: " << tried.err
                         << "), and the test's journal needs one to stand at "
                            "/run/systemd/journal without changing the machine";
        ASSERT_TRUE(m_socket.bound()) << std::strerror(errno);
    }

    // idcard-serve with `arguments` as systemd would run it: its standard
    // error the stream JOURNAL_STREAM names (unless `matchingStream` is
    // false: then a stream of another process), the test's socket the
    // journal's.
    std::unique_ptr<ChildProgram> runUnderJournal(std::vector<std::string> arguments,
                                                  testsupport::Environment environment = {},
                                                  bool matchingStream = true) {
        const std::string script =
            "mount -t tmpfs none /run && mkdir -p /run/systemd/journal && "
            "mount --bind \"$0\" /run/systemd/journal || exit 97\n" +
            std::string(matchingStream ? "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/2)\n"
                                       : "JOURNAL_STREAM=$(stat -L -c %d:%i /proc/self/fd/0)\n") +
            "export JOURNAL_STREAM\nexec \"$@\"\n";
        std::vector<std::string> wrapped{
            geteuid() == 0 ? "-m" : "-rm", "sh", "-c", script, m_journal.string(),
            IDCARD_SERVE_PROGRAM};
        wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
        environment.emplace("XDG_CONFIG_HOME", (dir() / "config").string());
        environment.emplace("SDTAPI_PORT_1001", "virtual");
        return std::make_unique<ChildProgram>(kUnshare, wrapped, environment,
                                              (dir() / "work").string());
    }

    std::filesystem::path m_journal = dir() / "journal";
    JournalSocket m_socket{m_journal};
};

TEST_F(JournalTest, StartAndStopAreEntriesWithTheirIdentifiersAndFields) {
    auto service = runUnderJournal({"--listen", "0", "--allow-origin", "https://counter.example"});
    const int port = portFromAddressLine(service->readLine());
    ASSERT_NE(port, 0) << service->errorOutput();
    ASSERT_EQ(service->stop(), 0) << service->errorOutput();
    const std::vector<Entry> entries = m_socket.received();

    const std::vector<Entry> started = entriesWith(entries, kStarted);
    ASSERT_EQ(started.size(), 1u) << service->errorOutput();
    EXPECT_EQ(started[0].at("PRIORITY"), "6");
    EXPECT_EQ(started[0].at("SYSLOG_IDENTIFIER"), "idcard-serve");
    EXPECT_EQ(started[0].at("IDCARD_EVENT"), "started");
    EXPECT_EQ(started[0].at("LISTEN_PORT"), std::to_string(port));
    EXPECT_EQ(started[0].at("READER_PORT"), "1001");
    EXPECT_EQ(started[0].at("ALLOWED_ORIGINS"), "https://counter.example");
    EXPECT_EQ(started[0].at("MESSAGE").rfind("idcard-serve ", 0), 0u) << started[0].at("MESSAGE");
    // No place in the source: the build machine's paths are nobody's business.
    for (const char* field : {"CODE_FILE", "CODE_LINE", "CODE_FUNC"})
        EXPECT_EQ(started[0].count(field), 0u) << field << "=" << started[0].at(field);

    const std::vector<Entry> stopped = entriesWith(entries, kStopped);
    ASSERT_EQ(stopped.size(), 1u);
    EXPECT_EQ(stopped[0].at("PRIORITY"), "6");
    EXPECT_EQ(stopped[0].at("MESSAGE"), "stopped");
    // The journal entry stands in for the summary line, which systemd would
    // otherwise file a second time as plain text.
    EXPECT_EQ(service->errorOutput().find(started[0].at("MESSAGE")), std::string::npos)
        << service->errorOutput();
}

TEST_F(JournalTest, AnUnusableLibraryIsAnErrorNamingTheFile) {
    const std::filesystem::path folder = std::filesystem::path(IDCARD_STANDINS_DIR) / "incomplete";
    const std::string library = (folder / "libsdtapi.so").string();
    auto service = runUnderJournal({"--listen", "0"}, {{"IDCARD_READER_LIBDIR", folder.string()}});
    ASSERT_NE(portFromAddressLine(service->readLine()), 0) << service->errorOutput();
    ASSERT_EQ(service->stop(), 0);
    const std::vector<Entry> unusable = entriesWith(m_socket.received(), kLibraryUnusable);
    ASSERT_EQ(unusable.size(), 1u) << service->errorOutput();
    EXPECT_EQ(unusable[0].at("PRIORITY"), "3");
    EXPECT_EQ(unusable[0].at("LIBRARY_FILE"), library);
    EXPECT_EQ(unusable[0].at("REASON"),
              "The reader library " + library + " cannot be used: it lacks SDT_SelectIDCard");
    EXPECT_EQ(unusable[0].at("MESSAGE"), unusable[0].at("REASON"));
}

TEST_F(JournalTest, ASettingsFileThatCannotBeUsedIsAWarningAndTheServiceDoesNotStart) {
    const std::filesystem::path config = dir() / "broken.conf";
    std::ofstream(config) << "allow-origin = not an origin\n";
    auto service = runUnderJournal({"--listen", "0", "--config", config.string()});
    EXPECT_EQ(service->wait(), 1);
    const std::vector<Entry> entries = m_socket.received();
    const std::vector<Entry> problems = entriesWith(entries, kSettingsProblem);
    ASSERT_EQ(problems.size(), 1u) << service->errorOutput();
    EXPECT_EQ(problems[0].at("PRIORITY"), "4");
    EXPECT_NE(problems[0].at("REASON").find(config.string()), std::string::npos)
        << problems[0].at("REASON");
    EXPECT_TRUE(entriesWith(entries, kStarted).empty());
}

TEST_F(JournalTest, RefusedOriginsAreOneSummaryNotOneEntryEach) {
    auto service = runUnderJournal({"--listen", "0"});
    const int port = portFromAddressLine(service->readLine());
    ASSERT_NE(port, 0) << service->errorOutput();
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(
            request(port, "GET", "/v1/status", {{"Origin", "https://elsewhere.example"}}).status,
            403);
    ASSERT_EQ(service->stop(), 0);
    const std::vector<Entry> refused = entriesWith(m_socket.received(), kCallersRefused);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].at("PRIORITY"), "4");
    EXPECT_EQ(refused[0].at("REFUSED_ORIGINS"), "1");
    EXPECT_EQ(refused[0].at("REFUSED_SESSIONS"), "0");
    // Nothing a caller sent is in the journal.
    EXPECT_EQ(refused[0].at("MESSAGE").find("elsewhere"), std::string::npos);
}

// A JOURNAL_STREAM inherited from a parent whose standard error was the
// journal, by a program whose own is not: standard error as always.
TEST_F(JournalTest, AStreamOtherThanStandardErrorKeepsTheLinesOnStandardError) {
    auto service = runUnderJournal({"--listen", "0"}, {}, false);
    ASSERT_NE(portFromAddressLine(service->readLine()), 0) << service->errorOutput();
    ASSERT_EQ(service->stop(), 0);
    EXPECT_TRUE(m_socket.received().empty());
    EXPECT_NE(service->errorOutput().find("idcard-serve 1."), std::string::npos)
        << service->errorOutput();
}

}  // namespace
}  // namespace servetest
