/*
 * Finds out, without opening a device, what stands against using it. refusalBeforeOpen looks the
 * path up and hands the result to refusalForDevice, whose checks run in a fixed order and end at
 * the first refusal; an empty optional means that none applied, which inspectPort turns into an
 * available outcome. The remaining functions give plain yes or no answers from lock files and
 * console device numbers. Nothing is kept between calls, so each answer holds only for the moment
 * it was made.
 */
#include "serial/port_in_use.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "serial/console_devices.h"
#include "serial/device_holders.h"
#include "serial/lock_files.h"
#include "serial/permission_reason.h"

namespace modemcheck {
namespace {

PortOutcome outcome(PortState state, const std::string& device, std::string detail = {}) {
  PortOutcome result;
  result.state = state;
  result.device = device;
  result.detail = std::move(detail);
  return result;
}

std::string fileKind(mode_t mode) {
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISBLK(mode)) return "a block device";
  return "not a device";
}

// sysfs says which subsystem a character device belongs to; devices it does not list (the
// pseudo-terminals) are left for the open to tell.
bool knownNotTerminal(dev_t device, const std::string& sysDirectory) {
  const std::string link = sysDirectory + "/dev/char/" + std::to_string(major(device)) + ":" +
                           std::to_string(minor(device)) + "/subsystem";
  char target[4096];
  // readlink adds no terminating null, so the string below is built from the returned length.
  ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  // A missing or unreadable link proves nothing about the device, so it is not refused here.
  if (length <= 0) return false;
  std::string subsystem(target, static_cast<std::size_t>(length));
  std::size_t slash = subsystem.find_last_of('/');
  // Only the last path component counts: a target ending in "/class/tty" gives "tty" and the
  // device passes, while one ending in "/misc" marks it as no terminal.
  return subsystem.substr(slash == std::string::npos ? 0 : slash + 1) != "tty";
}

PortOutcome heldBy(PortState state, const std::string& device, pid_t pid, std::string detail) {
  PortOutcome result = outcome(state, device, std::move(detail));
  result.holderPid = pid;
  result.holderCommand = processCommand(pid);
  return result;
}

std::optional<PortOutcome> lockFileRefusal(const std::string& devicePath,
                                           const std::vector<std::string>& lockDirectories) {
  using State = LockFileReading::State;
  // Remembered rather than returned at once, because a live holder under a later name or directory
  // is the stronger reason and must win. Only the first such file is reported.
  std::optional<PortOutcome> stale;
  for (const std::string& name : lockFileNames(devicePath)) {
    for (const std::string& directory : lockDirectories) {
      const std::string path = directory + "/LCK.." + name;
      LockFileReading lock = readLockFile(path);
      switch (lock.state) {
        case State::absent:
        case State::ours:
          break;
        case State::held:
          return heldBy(PortState::inUse, devicePath, *lock.pid, {});
        // Such a file yields no pid to check, so the port counts as in use and no holder is named.
        case State::notRegular:
          return outcome(PortState::inUse, devicePath,
                         "its lock file " + path + " is not a regular file");
        case State::stale:
          if (!stale) {
            stale = outcome(PortState::staleLock, devicePath,
                            lock.pid ? path + " names pid " + std::to_string(*lock.pid) +
                                           ", which is no longer running"
                                     : path + " names no process");
            stale->holderPid = lock.pid;
          }
          break;
      }
    }
  }
  return stale;
}

}  // namespace

std::optional<PortOutcome> refusalBeforeOpen(const std::string& devicePath,
                                             const PortUseSources& sources) {
  struct stat info {};
  if (::stat(devicePath.c_str(), &info) != 0) {
    // Saved before any string is built, since an allocation may change errno.
    int error = errno;
    if (error == ENOENT || error == ENOTDIR) return outcome(PortState::missing, devicePath);
    if (error == EACCES) {
      return outcome(PortState::permissionDenied, devicePath,
                     "a directory on the way to it may not be searched");
    }
    return outcome(PortState::failed, devicePath, std::strerror(error));
  }
  return refusalForDevice(devicePath, info, sources);
}

// The file type is tested first because st_rdev, which the next two checks rely on, has meaning
// only for device files. Lock files come last, after the checks on the device itself.
std::optional<PortOutcome> refusalForDevice(const std::string& devicePath, const struct stat& info,
                                            const PortUseSources& sources) {
  // Only character devices are opened: opening a FIFO would release a process blocked on it.
  if (!S_ISCHR(info.st_mode)) {
    return outcome(PortState::notTerminal, devicePath, fileKind(info.st_mode));
  }
  if (auto role = consoleRole(info.st_rdev, sources)) {
    return outcome(PortState::systemConsole, devicePath, *role);
  }
  if (knownNotTerminal(info.st_rdev, sources.sysDirectory)) {
    return outcome(PortState::notTerminal, devicePath, "a character device of another kind");
  }
  // AT_EACCESS tests the effective ids, as an open would, instead of the real ones. Errors other
  // than EACCES are not taken as a refusal here.
  if (::faccessat(AT_FDCWD, devicePath.c_str(), R_OK | W_OK, AT_EACCESS) != 0 && errno == EACCES) {
    return outcome(PortState::permissionDenied, devicePath, permissionDetail(info));
  }
  // An flock belongs to the file, so the lookup uses the device node's own st_dev and st_ino, not
  // the st_rdev used above. A lock held by this process is no obstacle.
  if (auto holder = fileLockHolder(info.st_dev, info.st_ino)) {
    if (*holder != ::getpid()) return heldBy(PortState::inUse, devicePath, *holder, {});
  }
  return lockFileRefusal(devicePath, sources.lockDirectories);
}

PortOutcome inspectPort(const std::string& devicePath, const PortUseSources& sources) {
  if (auto refusal = refusalBeforeOpen(devicePath, sources)) return *refusal;
  return outcome(PortState::available, devicePath);
}

// Stricter about evidence than lockFileRefusal: a lock file that is not regular or names no live
// process does not count here, and the search goes on to the next directory or name.
bool lockedByLiveProcess(const std::string& devicePath,
                         const std::vector<std::string>& lockDirectories) {
  for (const std::string& name : lockFileNames(devicePath)) {
    for (const std::string& directory : lockDirectories) {
      if (readLockFile(directory + "/LCK.." + name).state == LockFileReading::State::held)
        return true;
    }
  }
  return false;
}

bool isSystemConsole(const std::string& devicePath, const std::string& consolesFile,
                     const std::string& deviceDirectory) {
  struct stat info {};
  // stat follows links, so a link to a console is recognised by the number of its target. A path
  // that cannot be looked up counts as no console.
  if (::stat(devicePath.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  PortUseSources sources;
  sources.consolesFile = consolesFile;
  sources.deviceDirectory = deviceDirectory;
  return consoleRole(info.st_rdev, sources).has_value();
}

// The lock files are read first, and the console lookup runs only when they show no live holder.
// Permissions and flocks play no part in this answer.
bool portInUseByAnotherProgram(const std::string& devicePath, const PortUseSources& sources) {
  return lockedByLiveProcess(devicePath, sources.lockDirectories) ||
         isSystemConsole(devicePath, sources.consolesFile, sources.deviceDirectory);
}

}  // namespace modemcheck
