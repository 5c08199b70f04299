#include "base/dllsearch.h"

namespace base {

void excludeWorkingDirectoryFromDllSearch() {}

}  // namespace base
