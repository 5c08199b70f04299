// The entries name no place in the source (CODE_FILE, CODE_LINE,
// CODE_FUNC): a build machine's paths tell an administrator nothing.
#define SD_JOURNAL_SUPPRESS_LOCATION

#include <sys/stat.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "serve/events/eventsink.h"

namespace serve::events {
namespace {

// systemd sets JOURNAL_STREAM for a unit whose standard error is the
// journal; a child that was given another standard error inherits the
// variable, so it counts only when it names the stream standard error is.
bool standardErrorIsJournal() {
    const char* value = std::getenv("JOURNAL_STREAM");
    if (value == nullptr) return false;
    const std::optional<StreamIdentity> stream = parseJournalStream(value);
    struct stat status {};
    if (!stream || fstat(STDERR_FILENO, &status) != 0) return false;
    return *stream == StreamIdentity{static_cast<unsigned long long>(status.st_dev),
                                     static_cast<unsigned long long>(status.st_ino)};
}

// One structured entry; false when the journal did not take it.
bool sendToJournal(const ServiceEvent& event) {
    const EventKindInfo& info = eventKindInfo(event.kind);
    std::vector<std::string> fields{
        "MESSAGE=" + event.message,
        "PRIORITY=" + std::to_string(journalPriority(info.severity)),
        "MESSAGE_ID=" + std::string(info.messageId),
        "SYSLOG_IDENTIFIER=" + std::string(kServiceIdentifier),
        "IDCARD_EVENT=" + std::string(info.name),
    };
    for (const EventField& field : event.fields) fields.push_back(field.name + "=" + field.value);
    std::vector<iovec> parts;
    for (std::string& field : fields) parts.push_back({field.data(), field.size()});
    return sd_journal_sendv(parts.data(), static_cast<int>(parts.size())) == 0;
}

}  // namespace

MachineLog machineLog() {
    if (!standardErrorIsJournal()) return {};
    return {sendToJournal, true};
}

}  // namespace serve::events
