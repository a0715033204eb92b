#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace modemcheck {

// Where the system says which devices are its consoles. Tests point these at their own files.
struct ConsoleSources {
  std::string consolesFile = "/proc/consoles";
  std::string deviceDirectory = "/dev";  // where the names in consolesFile live
  std::string sysDirectory = "/sys";     // the active consoles and what a device number is
};

// The character devices that must never be opened as a port: the system console by any of its
// names (/dev/console, /dev/tty0 and the virtual consoles, the consoles the kernel lists in
// `consolesFile` and in the active-console list under `sysDirectory`) and the terminal of this
// very run (/dev/tty, the controlling terminal, standard input, output and error). None of that
// changes while a run lasts, so it is read once, at the first question. Opens no device.
class ConsoleDevices {
 public:
  explicit ConsoleDevices(ConsoleSources sources = {}) : sources_(std::move(sources)) {}

  // What the device with number `device` is to the system, as a phrase for the user; empty for
  // any other device.
  std::optional<std::string> role(dev_t device);

  const ConsoleSources& sources() const { return sources_; }

 private:
  struct Known {
    std::vector<dev_t> consoles;      // listed in consolesFile or active
    std::vector<dev_t> ownTerminals;  // the controlling terminal and the standard streams
  };
  const Known& known();

  ConsoleSources sources_;
  std::optional<Known> known_;
};

}  // namespace modemcheck
