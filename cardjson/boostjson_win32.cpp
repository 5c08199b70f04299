// Boost.JSON's definitions, compiled once for the Windows programs: the
// MinGW builds use its header-only form, as no Windows build of the library
// is installed. (Linux links Debian's libboost_json.)
#include <boost/json/src.hpp>
