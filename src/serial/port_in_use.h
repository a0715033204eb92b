#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modemcheck {

// Where the system records who uses a serial device. Tests point these at their own files.
struct PortUseSources {
  std::vector<std::string> lockDirectories{"/var/lock", "/run/lock"};
  std::string consolesFile = "/proc/consoles";
  std::string deviceDirectory = "/dev";  // where the names in consolesFile live
};

// True when another program is known to use the device: a UUCP lock file names a live process
// other than ours, or the device is a console the kernel writes to. Opens nothing: opening a
// serial device can already raise its DTR, so this runs before the open. The holds that only an
// open descriptor can reveal (an flock, exclusive mode) are the open's to find.
bool portInUseByAnotherProgram(const std::string& devicePath, const PortUseSources& sources = {});

// A UUCP lock file (LCK..NAME, NAME the device's file name) in one of `lockDirectories` names a
// process that is alive and is not this one.
bool lockedByLiveProcess(const std::string& devicePath,
                         const std::vector<std::string>& lockDirectories);

// The process a lock file's content names: ASCII decimal (usually padded to ten characters and
// ended by a newline) or, in the old style, a native 4-byte int. Empty when it names none.
std::optional<pid_t> lockFilePid(std::string_view content);

// The device is one of the consoles listed in `consolesFile`, by device number: either the
// major:minor the file gives or the number of the console's name resolved under
// `deviceDirectory`.
bool isSystemConsole(const std::string& devicePath, const std::string& consolesFile,
                     const std::string& deviceDirectory);

}  // namespace modemcheck
