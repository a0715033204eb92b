#pragma once

#include <string>
#include <vector>

#include "discovery/serial_device.h"
#include "serial/com_port.h"

namespace modemcheck {

// The devices worth probing for a modem, in the order they take COM1..COM4: USB modems first,
// then generic USB serial adapters, each in the order of their by-id names (stable from boot to
// boot), then the ports with a UART behind them. Never a system console, never a port without a
// UART.
std::vector<SerialDevice> probeCandidates(const std::vector<SerialDevice>& devices);

// COM1..COM4 as the automatic choice left them. Plain data, so a report can carry it as it is.
struct PortMapping {
  PortTable<std::string> devices;  // the device behind COM1..COM4; empty: unmapped
  PortTable<bool> named{};         // the user named this port's device (--comN)
  PortTable<std::string> details;  // what the list says about an automatic choice
};

// Fills each port the user did not name with the next candidate not named for another port.
// `named[port]` is the device the user gave the port; empty when none.
PortMapping mapPortsAutomatically(const std::vector<SerialDevice>& candidates,
                                  const PortTable<std::string>& named);

// The mapping in words for standard error, a line per mapped port, or one line when nothing
// could be mapped. Device texts are shown escaped.
std::vector<std::string> mappingLines(const PortMapping& mapping);

}  // namespace modemcheck
