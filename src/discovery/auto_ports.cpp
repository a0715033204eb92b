/*
 * Picks the serial devices to probe, deals them out to the COM ports and puts the result into
 * words. probeCandidates() filters and ranks, mapPortsAutomatically() walks that ranking once
 * beside the ports, and mappingLines() reads the finished mapping. The order of the candidates
 * thus decides which port a device gets.
 */
#include "discovery/auto_ports.h"

#include <algorithm>

#include "serial/port_outcome.h"

namespace modemcheck {
namespace {

// A USB device with driver "drv", ids 1234 and abcd and names "Acme" and "Modem" gives "drv
// 1234:abcd Acme Modem", after its stable name and a comma if it has a by-id or by-path link.
std::string describeCandidate(const SerialDevice& device) {
  std::string detail;
  if (!device.byId.empty() || !device.byPath.empty()) detail = stableName(device) + ", ";
  detail += device.driver.empty() ? "unknown driver" : device.driver;
  if (device.usb) {
    detail += " " + device.usbVendorId + ":" + device.usbProductId;
    std::string names = device.vendorName;
    if (!device.productName.empty()) names += (names.empty() ? "" : " ") + device.productName;
    if (!names.empty()) detail += " " + names;
  }
  return detail;
}

}  // namespace

std::vector<SerialDevice> probeCandidates(const std::vector<SerialDevice>& devices) {
  std::vector<SerialDevice> modems;
  std::vector<SerialDevice> adapters;
  std::vector<SerialDevice> uarts;
  for (const SerialDevice& device : devices) {
    if (device.systemConsole || device.noUart) continue;
    (device.usbModem ? modems : device.usb ? adapters : uarts).push_back(device);
  }
  // A USB device without a by-id link (udev has not named it yet) follows the named ones.
  auto byIdOrder = [](const SerialDevice& left, const SerialDevice& right) {
    // When just one of the two lacks a link, the one that has it sorts first; when both lack it,
    // their paths are compared below.
    if (left.byId.empty() != right.byId.empty()) return right.byId.empty();
    return naturalLess(left.byId.empty() ? left.path : left.byId,
                       right.byId.empty() ? right.path : right.byId);
  };
  std::stable_sort(modems.begin(), modems.end(), byIdOrder);
  std::stable_sort(adapters.begin(), adapters.end(), byIdOrder);
  std::stable_sort(uarts.begin(), uarts.end(),
                   [](const SerialDevice& left, const SerialDevice& right) {
                     return naturalLess(left.path, right.path);
                   });
  modems.insert(modems.end(), adapters.begin(), adapters.end());
  modems.insert(modems.end(), uarts.begin(), uarts.end());
  return modems;
}

// With candidates A, B, C and COM2 named as B, COM1 takes A, COM2 keeps the user's text, COM3
// passes over B and takes C, and COM4 stays empty.
PortMapping mapPortsAutomatically(const std::vector<SerialDevice>& candidates,
                                  const PortTable<std::string>& named) {
  PortMapping mapping;
  auto namedByUser = [&](const SerialDevice& device) {
    return std::any_of(named.begin(), named.end(), [&](const std::string& path) {
      // Unnamed ports are empty strings in the table; without the first test they would match any
      // device lacking a link and exclude it.
      return !path.empty() && (path == device.path || path == device.byId || path == device.byPath);
    });
  };
  auto next = candidates.begin();
  for (ComPort port : allComPorts()) {
    if (!named[port].empty()) {
      mapping.devices[port] = named[port];
      mapping.named[port] = true;
      continue;
    }
    while (next != candidates.end() && namedByUser(*next)) ++next;
    // Goes on instead of stopping, because a later port may still be named by the user.
    if (next == candidates.end()) continue;
    mapping.devices[port] = next->path;
    mapping.details[port] = describeCandidate(*next);
    ++next;
  }
  return mapping;
}

std::vector<std::string> mappingLines(const PortMapping& mapping) {
  std::vector<std::string> lines;
  bool anyAutomatic = false;
  bool anyLeftToChoose = false;
  for (ComPort port : allComPorts()) {
    std::string line = portName(port) + ": ";
    if (mapping.devices[port].empty()) {
      line += "unmapped";
      anyLeftToChoose = true;
    } else {
      line += escapedText(mapping.devices[port]);
      if (mapping.named[port]) {
        line += " (named on the command line)";
      } else {
        anyAutomatic = true;
        line += " (" + escapedText(mapping.details[port]) + ")";
      }
    }
    lines.push_back(line);
  }
  // The notice goes on top when a port is left empty and none was filled automatically. With all
  // ports named there was nothing to look for, so it is omitted.
  if (anyLeftToChoose && !anyAutomatic) {
    lines.insert(lines.begin(),
                 "--ports=auto found no serial port worth probing (a system console and ports "
                 "without a UART are never probed)");
  }
  return lines;
}

}  // namespace modemcheck
