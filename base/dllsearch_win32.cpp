#include <windows.h>

#include "base/dllsearch.h"

namespace base {

void excludeWorkingDirectoryFromDllSearch() {
    // An empty string, not null: null would restore the default order,
    // working directory included.
    SetDllDirectoryW(L"");
}

}  // namespace base
