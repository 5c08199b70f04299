// Opening the line behind a port number for one call, and the state the
// library keeps per port for the life of the process: the line speed last
// agreed with the device, and each port's virtual reader (so that search,
// select and read, made by separate calls, reach the same card).
// REQUIRES: callers serialise access (the exported functions hold one lock).
#pragma once

#include "portopening.h"
#include "settingstable.h"

namespace sdtapi {

// The line to `port`'s device at `baud`, as `settings` (the settings files)
// and the environment say; when the port is invalid, unconfigured,
// misconfigured or cannot be opened, no line and the cause.
PortOpening openPort(int port, int baud, const SettingsTable& settings);

// The speed the library talks to `port` at: the power-up speed until a speed
// was set or found.
int portSpeed(int port);
void setPortSpeed(int port, int baud);

}  // namespace sdtapi
