/*
 * Copies the guard's finding for one device into its use fields, or clears the reason when the
 * port is available.
 */
#include "discovery/device_use.h"

#include "serial/port_guard.h"

namespace modemcheck {

void describeUse(SerialDevice& device, PortGuard& guard) {
  const PortOutcome outcome = guard.inspect(device.path);
  if (outcome.state == PortState::available) {
    device.inUse.clear();
    device.useState.clear();
    return;
  }
  if (outcome.state == PortState::systemConsole) {
    if (device.systemConsole) return;  // the console mark says it already
    // A console that only the guard recognised still gets its reason below.
    device.systemConsole = true;
  }
  device.inUse = describeOutcome(outcome);
  device.useState = stateName(outcome.state);
  device.holderPid = outcome.holderPid;
  device.holderCommand = outcome.holderCommand;
}

}  // namespace modemcheck
