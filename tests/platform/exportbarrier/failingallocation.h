// Allocation failure on demand: this program's operator new throws
// std::bad_alloc at a chosen allocation, reaching every allocation made by
// code linked into the program (the reader library's objects included).
#pragma once

namespace barriertest {

// The allocation after `successes` more successful ones fails (once).
void failAllocationAfter(long successes);
// No allocation fails; true when the armed failure was thrown meanwhile.
bool disarmAllocationFailure();

}  // namespace barriertest
