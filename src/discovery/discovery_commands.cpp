/*
 * Turns the serial devices udev reports into a printed list or a COM port mapping. Both entry
 * points take the same path: find the devices, describe their use with the same guard, then pick
 * candidates and map them. The listing sends its result to a stream as text or JSON, while the
 * other hands the mapping back and lets a DiscoveryError through to its caller.
 */
#include "discovery/discovery_commands.h"

#include <cerrno>
#include <cstring>

#include "cli/exit_status.h"
#include "discovery/device_list_json.h"
#include "discovery/device_listing.h"
#include "discovery/device_use.h"
#include "discovery/udev_serial_devices.h"

namespace modemcheck {
namespace {

// A full disk or a closed descriptor must not pass for a list that was shown.
int listWritten(std::FILE* out) {
  // The print calls' own results are ignored: ferror() still remembers an earlier failure even
  // when this last flush succeeds.
  if (std::fflush(out) == 0 && std::ferror(out) == 0) return kExitOk;
  const int error = errno != 0 ? errno : EIO;
  std::fprintf(stderr, "modemcheck: write error: %s\n", std::strerror(error));
  return kExitOutputFailed;
}

}  // namespace

int printDeviceList(std::FILE* out, const PortTable<std::string>* autoNamed, ListFormat format) {
  // One guard for the whole listing: it reads the console sources once.
  PortGuard guard;
  std::vector<SerialDevice> devices;
  try {
    devices = findSerialDevices(guard);
  } catch (const DiscoveryError& error) {
    // Nothing has gone to `out` yet, so a failed discovery leaves no partial list there.
    std::fprintf(stderr, "modemcheck: cannot list the serial devices: %s\n", error.what());
    return kExitFatal;
  }
  // Must come before probeCandidates(): describeUse() may mark further devices as consoles, which
  // keeps them from being chosen.
  for (SerialDevice& device : devices) describeUse(device, guard);
  if (format == ListFormat::json) {
    const PortTable<std::string> noneNamed;
    const std::string document = deviceListJson(
        devices,
        mapPortsAutomatically(probeCandidates(devices), autoNamed ? *autoNamed : noneNamed));
    std::fputs(document.c_str(), out);
    return listWritten(out);
  }
  for (const std::string& line : deviceListLines(devices)) std::fprintf(out, "%s\n", line.c_str());
  if (autoNamed != nullptr) {
    std::fprintf(out, "\nWith --ports=auto:\n");
    for (const std::string& line :
         mappingLines(mapPortsAutomatically(probeCandidates(devices), *autoNamed)))
      std::fprintf(out, "%s\n", line.c_str());
  }
  return listWritten(out);
}

PortMapping discoverPortMapping(const PortTable<std::string>& named) {
  PortGuard guard;
  std::vector<SerialDevice> devices = findSerialDevices(guard);
  for (SerialDevice& device : devices) describeUse(device, guard);
  return mapPortsAutomatically(probeCandidates(devices), named);
}

}  // namespace modemcheck
