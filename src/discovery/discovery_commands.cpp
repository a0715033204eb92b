/*
 * Runs the discovery steps for --list and --ports=auto: find the devices, describe their use, pick
 * the candidates, map them to ports. describeUse has to run before probeCandidates, because it can
 * mark further devices as consoles. Each function uses one guard for both finding and describing.
 */
#include "discovery/discovery_commands.h"

#include "discovery/device_list_json.h"
#include "discovery/device_listing.h"
#include "discovery/device_use.h"
#include "discovery/udev_serial_devices.h"

namespace modemcheck {

int printDeviceList(std::FILE* out, const PortTable<std::string>* autoNamed, ListFormat format) {
  // One guard for the whole listing: it reads the console sources once.
  PortGuard guard;
  std::vector<SerialDevice> devices;
  try {
    devices = findSerialDevices(guard);
  } catch (const DiscoveryError& error) {
    std::fprintf(stderr, "modemcheck: cannot list the serial devices: %s\n", error.what());
    return 255;
  }
  for (SerialDevice& device : devices) describeUse(device, guard);
  if (format == ListFormat::json) {
    const PortTable<std::string> noneNamed;
    // The document holds the mapping even without --ports=auto, so an empty table takes the place
    // of a null autoNamed.
    const std::string document = deviceListJson(
        devices,
        mapPortsAutomatically(probeCandidates(devices), autoNamed ? *autoNamed : noneNamed));
    std::fputs(document.c_str(), out);
    // Output is buffered, so a full disk may show only at the flush.
    return std::fflush(out) == 0 ? 0 : 255;
  }
  for (const std::string& line : deviceListLines(devices)) std::fprintf(out, "%s\n", line.c_str());
  if (autoNamed != nullptr) {
    std::fprintf(out, "\nWith --ports=auto:\n");
    for (const std::string& line :
         mappingLines(mapPortsAutomatically(probeCandidates(devices), *autoNamed)))
      std::fprintf(out, "%s\n", line.c_str());
  }
  return std::fflush(out) == 0 ? 0 : 255;
}

PortMapping discoverPortMapping(const PortTable<std::string>& named) {
  PortGuard guard;
  std::vector<SerialDevice> devices = findSerialDevices(guard);
  for (SerialDevice& device : devices) describeUse(device, guard);
  return mapPortsAutomatically(probeCandidates(devices), named);
}

}  // namespace modemcheck
