#include "serve/access/portholder.h"

namespace serve {

std::optional<std::string> portHolderText(const boost::asio::ip::address&, unsigned short) {
    return std::nullopt;
}

}  // namespace serve
