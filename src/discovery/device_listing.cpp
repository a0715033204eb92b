/*
 * Formats each device record as one text line for a terminal. A first pass finds the widest path;
 * a second collects the parts of each line in a fixed order and joins them with two spaces. USB
 * facts and marks appear only where they apply.
 */
#include "discovery/device_listing.h"

#include <algorithm>

#include "serial/port_outcome.h"

namespace modemcheck {
namespace {

std::string usbPart(const SerialDevice& device) {
  std::string part =
      "usb " + escapedText(device.usbVendorId) + ":" + escapedText(device.usbProductId);
  std::string names = escapedText(device.vendorName);
  if (!device.productName.empty()) {
    // With both names the result is (Maker: Product); with one it is that name alone, without a
    // stray colon.
    if (!names.empty()) names += ": ";
    names += escapedText(device.productName);
  }
  if (!names.empty()) part += " (" + names + ")";
  return part;
}

}  // namespace

std::vector<std::string> deviceListLines(const std::vector<SerialDevice>& devices) {
  if (devices.empty()) return {"No serial devices found."};
  // Measured on the escaped text, the form that is printed: a raw length could be shorter and make
  // the unsigned padding count below wrap around.
  std::size_t pathWidth = 0;
  for (const SerialDevice& device : devices)
    pathWidth = std::max(pathWidth, escapedText(device.path).size());

  std::vector<std::string> lines;
  for (const SerialDevice& device : devices) {
    std::string path = escapedText(device.path);
    // Beside /dev/ttyACM0, /dev/ttyS0 gets 12 - 10 = 2 spaces, plus the two of the join.
    std::vector<std::string> parts{path + std::string(pathWidth - path.size(), ' ')};
    // No fallback to the path as in stableName(): it already opens the line.
    if (!device.byId.empty() || !device.byPath.empty())
      parts.push_back(escapedText(device.byId.empty() ? device.byPath : device.byId));
    parts.push_back("driver " + (device.driver.empty() ? "unknown" : escapedText(device.driver)));
    if (device.usb) parts.push_back(usbPart(device));
    // The kernel itself writes to a console: "not in use" would say the wrong thing there.
    if (!device.inUse.empty())
      parts.push_back(device.inUse);  // the reasons come with their names escaped
    else if (!device.systemConsole)
      parts.push_back("not in use");
    if (device.systemConsole) parts.push_back("system console: never probed");
    if (device.noUart) parts.push_back("no UART: never probed");

    std::string line;
    for (const std::string& part : parts) line += (line.empty() ? "" : "  ") + part;
    lines.push_back(line);
  }
  return lines;
}

}  // namespace modemcheck
