#include "discovery/device_use.h"

#include "serial/port_in_use.h"

namespace modemcheck {

std::string deviceUse(const std::string& devicePath) {
  PortUseSources sources;
  if (lockedByLiveProcess(devicePath, sources.lockDirectories))
    return "in use (a lock file names a running process)";
  return {};
}

}  // namespace modemcheck
