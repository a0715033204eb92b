#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "serial/lock_files.h"
#include "serial/port_outcome.h"

namespace modemcheck {

// Where the system records who uses a serial device. Tests point these at their own files.
struct PortUseSources {
  // Where UUCP lock files are looked for; our own lock file goes in the first. Empty: no lock
  // files are read or written.
  std::vector<std::string> lockDirectories{"/run/lock", "/var/lock"};
  std::string consolesFile = "/proc/consoles";
  std::string deviceDirectory = "/dev";  // where the names in consolesFile live
  std::string sysDirectory = "/sys";     // the active consoles and what a device number is
};

// Why the device must not be opened, found without opening it (opening a serial device can
// already raise its DTR): no such device, not a character device, the system console or the
// run's own terminal, a device that is not a terminal, no permission, an flock or a UUCP lock
// of another process (a stale one too: it is reported and left in place). Empty when nothing
// stands against the open; exclusive mode is for the open itself to find.
std::optional<PortOutcome> refusalBeforeOpen(const std::string& devicePath,
                                             const PortUseSources& sources = {});

// The same for a device already looked at (`info` from stat, or fstat of an O_PATH descriptor,
// which opens nothing).
std::optional<PortOutcome> refusalForDevice(const std::string& devicePath, const struct stat& info,
                                            const PortUseSources& sources = {});

// The reason API for callers that only look (a device list, a report): what stands against using
// the device, or PortState::available when nothing known does. Never opens the device, so
// exclusive mode, which only an open reveals, is not found here. The reasons found during a run
// are SerialPort::portOutcome's.
PortOutcome inspectPort(const std::string& devicePath, const PortUseSources& sources = {});

// A lock file of a live process or the console by /proc/consoles; the narrower check of old.
bool portInUseByAnotherProgram(const std::string& devicePath, const PortUseSources& sources = {});

// A UUCP lock file (LCK..NAME, NAME the device's file name or that of the device a link points
// to) in one of `lockDirectories` names a process that is alive and is not this one.
bool lockedByLiveProcess(const std::string& devicePath,
                         const std::vector<std::string>& lockDirectories);

// The device is one of the consoles listed in `consolesFile`, by device number: either the
// major:minor the file gives or the number of the console's name resolved under
// `deviceDirectory`.
bool isSystemConsole(const std::string& devicePath, const std::string& consolesFile,
                     const std::string& deviceDirectory);

}  // namespace modemcheck
