#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "serial/console_devices.h"
#include "serial/lock_files.h"
#include "serial/port_outcome.h"

namespace modemcheck {

// Where the system records who uses a serial device. Tests point these at their own files.
struct PortUseSources {
  // Where lock files are looked for; our own lock file goes in the first that exists. Empty: no
  // lock files are read or written.
  std::vector<std::string> lockDirectories{"/run/lock", "/var/lock"};
  ConsoleSources consoles;
};

// May this port be used, and if not, why: the one place that decides, for one run. It owns what
// it reads (the console devices, read once; the lock directories) and the lock files the run
// holds. A device another program uses is left exactly as found: everything that can be found
// out without opening it is checked first (beforeOpen: no device is opened, since opening one
// can already raise its DTR), then the lock file is taken (claim), and right after the open,
// before any setting or line changes, exclusive mode and flock are asked of the descriptor
// (afterOpen). Who holds a device is looked up in /proc only to explain a refusal.
class PortGuard {
 public:
  explicit PortGuard(PortUseSources sources = {});
  ~PortGuard();  // every lock file still held is removed
  PortGuard(const PortGuard&) = delete;
  PortGuard& operator=(const PortGuard&) = delete;

  // For callers that only look (a device list, a report): what stands against using the device,
  // or PortState::available. Exclusive mode, which only an open reveals, is not found here.
  PortOutcome inspect(const std::string& devicePath);

  // Why the device must not be opened, found without opening it: no such device, not a character
  // device, the system console or the run's own terminal, a device that is not a terminal, no
  // permission, a lock file of another live process or one that names no process. Empty when
  // nothing stands against the open. `info` is the device as an O_PATH descriptor found it.
  std::optional<PortOutcome> beforeOpen(const std::string& devicePath);
  std::optional<PortOutcome> beforeOpen(const std::string& devicePath, const struct stat& info);

  // Takes the device's lock file for the open that follows (kept if the run already holds it).
  // A refusal when another program's lock appeared first; otherwise what is worth saying about
  // it goes to `notes` (no lock file could be made, a stale one was removed).
  std::optional<PortOutcome> claim(const std::string& devicePath, std::vector<std::string>& notes);

  // The descriptor `fd` of the device just opened (`info` from its fstat), before anything about
  // it changes: another program's exclusive mode or flock refuses it. An exclusive mode that a
  // run which has ended left behind (its lock file was stale, and nothing but the other side of
  // a pseudo-terminal has the device open) is cleared instead, and `notes` says so.
  std::optional<PortOutcome> afterOpen(const std::string& devicePath, int fd,
                                       const struct stat& info, std::vector<std::string>& notes);

  // The device is in exclusive mode (the open said EBUSY, or asking did): who holds it, or that a
  // run which has ended left it so, and how to clear it.
  PortOutcome exclusiveHolder(const std::string& devicePath, dev_t device);

  // The device was closed, or its open refused: its lock file goes, unless it is kept for the run.
  void release(const std::string& devicePath);
  // From now on the device's lock file stays until the guard ends, open or not.
  void keepForRun(const std::string& devicePath);

  // The device is one of the system's consoles or this run's own terminal, by device number.
  bool isSystemConsole(const std::string& devicePath);

  const PortUseSources& sources() const { return sources_; }

 private:
  struct Claim {
    OwnLockFile file;
    bool keptForRun = false;
    // The ended process whose stale lock file this open's claim removed.
    std::optional<pid_t> staleRemoved;
    // The open is refused for the exclusive mode that process left: its lock file goes back.
    bool handBack = false;
  };
  // The ended run that left the device in exclusive mode: its lock was stale, and no process has
  // the device open but those on the other side of a pseudo-terminal.
  std::optional<pid_t> exclusiveLeftBy(const std::string& devicePath, dev_t device);
  std::optional<PortOutcome> lockFileRefusal(const std::string& devicePath);
  const std::vector<std::string>& lockNames(const std::string& devicePath);
  const std::vector<std::string>& lockDirectoriesToRead();
  bool knownNotTerminal(dev_t device);

  PortUseSources sources_;
  ConsoleDevices consoles_;
  std::map<std::string, std::vector<std::string>> lockNames_;
  std::optional<std::vector<std::string>> lockDirectoriesToRead_;
  std::map<dev_t, bool> notTerminal_;
  std::map<std::string, std::unique_ptr<Claim>> claims_;
};

}  // namespace modemcheck
