#include "discovery/device_listing.h"

#include <algorithm>
#include <cstdio>

namespace modemcheck {
namespace {

std::string usbPart(const SerialDevice& device) {
  std::string part =
      "usb " + shownEscaped(device.usbVendorId) + ":" + shownEscaped(device.usbProductId);
  std::string names = shownEscaped(device.vendorName);
  if (!device.productName.empty()) {
    if (!names.empty()) names += ": ";
    names += shownEscaped(device.productName);
  }
  if (!names.empty()) part += " (" + names + ")";
  return part;
}

}  // namespace

std::string shownEscaped(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      shown += static_cast<char>(c);
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      shown += escape;
    }
  }
  return shown;
}

std::vector<std::string> deviceListLines(const std::vector<SerialDevice>& devices) {
  if (devices.empty()) return {"No serial devices found."};
  std::size_t pathWidth = 0;
  for (const SerialDevice& device : devices)
    pathWidth = std::max(pathWidth, shownEscaped(device.path).size());

  std::vector<std::string> lines;
  for (const SerialDevice& device : devices) {
    std::string path = shownEscaped(device.path);
    std::vector<std::string> parts{path + std::string(pathWidth - path.size(), ' ')};
    if (!device.byId.empty() || !device.byPath.empty())
      parts.push_back(shownEscaped(device.byId.empty() ? device.byPath : device.byId));
    parts.push_back("driver " + (device.driver.empty() ? "unknown" : shownEscaped(device.driver)));
    if (device.usb) parts.push_back(usbPart(device));
    // The kernel itself writes to a console: "not in use" would say the wrong thing there.
    if (!device.inUse.empty())
      parts.push_back(shownEscaped(device.inUse));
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
