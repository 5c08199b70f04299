#include "failingallocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> g_successesLeft{-1};  // negative: disarmed
std::atomic<bool> g_failed{false};

}  // namespace

namespace barriertest {

void failAllocationAfter(long successes) {
    g_failed = false;
    g_successesLeft = successes;
}

bool disarmAllocationFailure() {
    g_successesLeft = -1;
    return g_failed.exchange(false);
}

}  // namespace barriertest

void* operator new(std::size_t size) {
    long left = g_successesLeft.load();
    while (left >= 0 && !g_successesLeft.compare_exchange_weak(left, left - 1)) {
    }
    if (left == 0) {
        g_failed = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
