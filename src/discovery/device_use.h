#pragma once

#include "discovery/serial_device.h"
#include "serial/port_guard.h"

namespace modemcheck {

// Fills in what the system tells about the device's use (`inUse`: "in use by pid 4242 (pppd);
// left untouched", the same reasons a run gives), found without opening it. A device the
// reasons find to be a console or the run's own terminal is marked a console too, so it is
// never chosen for probing. One `guard` serves a whole listing, so what it reads once (the
// console sources) is read once per listing.
void describeUse(SerialDevice& device, PortGuard& guard);

}  // namespace modemcheck
