// The outcome of opening the line behind a port: the line, or why there is
// none (a cause of portcheck.h and the system's error number behind it).
#pragma once

#include <memory>
#include <string>

#include "abi/portcheck.h"
#include "platform/protocol/line.h"

namespace sdtapi {

struct PortOpening {
    std::unique_ptr<protocol::Line> line;  // null exactly when cause is not SDTAPI_PORT_OPENS
    SdtapiPortCause cause = SDTAPI_PORT_OPENS;
    int systemError = 0;         // errno or GetLastError() behind the cause; 0 when none
    std::string transport = {};  // "serial", "usb", "virtual": set by openPort

    static PortOpening opened(std::unique_ptr<protocol::Line> line) {
        return PortOpening{std::move(line), SDTAPI_PORT_OPENS, 0, {}};
    }
    static PortOpening failed(SdtapiPortCause cause, int systemError = 0) {
        return PortOpening{nullptr, cause, systemError, {}};
    }
};

}  // namespace sdtapi
