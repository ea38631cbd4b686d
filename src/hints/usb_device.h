#pragma once

// Which USB device a serial port lies under. A USB serial adapter that
// went away and came back under the same name may be another adapter, with
// another board behind it: the two are told apart by the USB device.

#include <optional>
#include <string>

#include "hints/system_facts.h"

namespace zelmo::hints {

// "VENDOR:PRODUCT serial NUMBER" of the USB device that port's tty lies
// under in sysfs, or "VENDOR:PRODUCT at PORTPATH" (its physical port, as
// 1-1.2) when it has no serial number; none for a port that is no USB
// adapter (an on-board UART, a pseudo-terminal).
std::optional<std::string> UsbDeviceOf(const std::string& port, const SystemFacts& system);

}  // namespace zelmo::hints
