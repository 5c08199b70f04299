#include "heldreader.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace apptest {
namespace {

struct HeldState {
    std::mutex mutex;
    std::condition_variable changed;
    int queries = 0;
    bool released = false;
    std::thread::id windowThread;
};

HeldState& state() {
    static HeldState held;
    return held;
}

int IDCARD_LIBCALL heldSamId(int, char*, int) {
    HeldState& held = state();
    std::unique_lock lock(held.mutex);
    ++held.queries;
    held.changed.notify_all();
    if (std::this_thread::get_id() != held.windowThread)
        held.changed.wait(lock, [&held] { return held.released; });
    return 2;
}

int IDCARD_LIBCALL noSetBaud(int, int, int) {
    return 1;
}
int IDCARD_LIBCALL noGetBaud(int, int*) {
    return 1;
}
int IDCARD_LIBCALL noCard(int, unsigned char*, int) {
    return 1;
}
int IDCARD_LIBCALL noRead(int, unsigned char*, int*, unsigned char*, int*, int) {
    return 1;
}
int IDCARD_LIBCALL noReadFp(int, unsigned char*, int*, unsigned char*, int*, unsigned char*, int*,
                            int) {
    return 1;
}
int IDCARD_LIBCALL noUnpack(char*, unsigned char*, int) {
    return -1;
}

}  // namespace

HeldReader::HeldReader() {
    {
        std::lock_guard lock(state().mutex);
        state().queries = 0;
        state().released = false;
        state().windowThread = std::this_thread::get_id();
    }
    m_library.setComBaud = &noSetBaud;
    m_library.getComBaud = &noGetBaud;
    m_library.getSamIdToStr = &heldSamId;
    m_library.startFindIdCard = &noCard;
    m_library.selectIdCard = &noCard;
    m_library.readBaseFpMsg = &noReadFp;
    m_library.readBaseMsg = &noRead;
    m_library.unpackPhoto = &noUnpack;
}

HeldReader::~HeldReader() {
    release();
}

void HeldReader::waitForQueries(int count) {
    std::unique_lock lock(state().mutex);
    state().changed.wait(lock, [count] { return state().queries >= count; });
}

int HeldReader::queries() {
    std::lock_guard lock(state().mutex);
    return state().queries;
}

void HeldReader::release() {
    std::lock_guard lock(state().mutex);
    state().released = true;
    state().changed.notify_all();
}

}  // namespace apptest
