/*
 * Builds the device list document from plain records, touching no device. deviceListJson makes one
 * object per SerialDevice through deviceFacts, which nests the USB and use facts, then adds the
 * port mapping it was handed. Missing facts stay in the document as null, so a script finds the
 * same keys for each device.
 */
#include "discovery/device_list_json.h"

#include <nlohmann/json.hpp>

namespace modemcheck {
namespace {

// The report's JSON type: fields in the order a person reads them, and one instantiation.
using json = nlohmann::ordered_json;

json textOrNull(const std::string& text) {
  return text.empty() ? json(nullptr) : json(text);
}

const char* kindOf(const SerialDevice& device) {
  // A USB modem has both flags set, so this test has to come before the one for usb.
  if (device.usbModem) return "usb-modem";
  if (device.usb) return "usb-adapter";
  return "serial-port";
}

json usbFacts(const SerialDevice& device) {
  if (!device.usb) return nullptr;
  return json{{"vendor_id", textOrNull(device.usbVendorId)},
              {"product_id", textOrNull(device.usbProductId)},
              {"vendor", textOrNull(device.vendorName)},
              {"product", textOrNull(device.productName)}};
}

json useFacts(const SerialDevice& device) {
  // An empty reason gives null for the whole object, even for a marked console that describeUse
  // left without one.
  if (device.inUse.empty()) return nullptr;
  return json{{"state", textOrNull(device.useState)},
              {"reason", device.inUse},
              {"holder_pid", device.holderPid ? json(*device.holderPid) : json(nullptr)},
              {"holder_command", textOrNull(device.holderCommand)}};
}

json deviceFacts(const SerialDevice& device) {
  // auto_candidate looks only at the two marks: a device in use by another program still gets
  // true.
  return json{{"device", device.path},
              {"stable_name", stableName(device)},
              {"by_id", textOrNull(device.byId)},
              {"by_path", textOrNull(device.byPath)},
              {"driver", textOrNull(device.driver)},
              {"kind", kindOf(device)},
              {"usb", usbFacts(device)},
              {"in_use", useFacts(device)},
              {"system_console", device.systemConsole},
              {"no_uart", device.noUart},
              {"auto_candidate", !device.systemConsole && !device.noUart}};
}

json automaticChoice(const PortMapping& mapping) {
  json ports = json::array();
  for (ComPort port : allComPorts()) {
    // An unfilled port reads "none" even if it is marked as named.
    const bool mapped = !mapping.devices[port].empty();
    ports.push_back(json{{"port", portName(port)},
                         {"device", textOrNull(mapping.devices[port])},
                         {"chosen_by", !mapped               ? "none"
                                       : mapping.named[port] ? "option"
                                                             : "auto"},
                         {"detail", textOrNull(mapping.details[port])}});
  }
  return ports;
}

}  // namespace

std::string deviceListJson(const std::vector<SerialDevice>& devices, const PortMapping& automatic) {
  // An explicit array prints as [] when no device was found; a default json value would print
  // null.
  json list = json::array();
  for (const SerialDevice& device : devices) list.push_back(deviceFacts(device));
  json document{{"devices", std::move(list)}, {"ports_auto", automaticChoice(automatic)}};
  // The default error handler would throw on bytes that are not UTF-8.
  return document.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

}  // namespace modemcheck
