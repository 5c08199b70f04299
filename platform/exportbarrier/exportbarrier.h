// The exception barrier at our libraries' C functions. A caller through the
// C ABI (a program in C, or built by another compiler, or one whose frames
// carry no unwind information) cannot catch a C++ exception: one leaving an
// exported function ends the process. Every exported function of sdtapi and
// DLL_File therefore runs its body through callOrFail.
#pragma once

#include <utility>

namespace exportbarrier {

// `body()`'s result; `failure` when it throws anything at all.
template <class Body>
int callOrFail(int failure, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        return failure;
    }
}

}  // namespace exportbarrier
