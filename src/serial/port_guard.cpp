#include "serial/port_guard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "serial/device_holders.h"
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

PortOutcome heldBy(PortState state, const std::string& device, pid_t pid) {
  PortOutcome result = outcome(state, device);
  nameHolder(result, pid);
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

std::optional<PortOutcome> statFailure(const std::string& devicePath, int error) {
  if (error == ENOENT || error == ENOTDIR) return outcome(PortState::missing, devicePath);
  if (error == EACCES) {
    return outcome(PortState::permissionDenied, devicePath,
                   "a directory on the way to it may not be searched");
  }
  return outcome(PortState::failed, devicePath, std::strerror(error));
}

}  // namespace

PortGuard::PortGuard(PortUseSources sources)
    : sources_(std::move(sources)), consoles_(sources_.consoles) {}

PortGuard::~PortGuard() = default;

// sysfs says which subsystem a character device belongs to; devices it does not list (the
// pseudo-terminals) are left for the open to tell.
bool PortGuard::knownNotTerminal(dev_t device) {
  auto known = notTerminal_.find(device);
  if (known != notTerminal_.end()) return known->second;
  const std::string link = sources_.consoles.sysDirectory + "/dev/char/" +
                           std::to_string(major(device)) + ":" + std::to_string(minor(device)) +
                           "/subsystem";
  char target[4096];
  ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
  bool other = false;
  if (length > 0) {
    std::string subsystem(target, static_cast<std::size_t>(length));
    std::size_t slash = subsystem.find_last_of('/');
    other = subsystem.substr(slash == std::string::npos ? 0 : slash + 1) != "tty";
  }
  notTerminal_.emplace(device, other);
  return other;
}

const std::vector<std::string>& PortGuard::lockNames(const std::string& devicePath) {
  auto known = lockNames_.find(devicePath);
  if (known == lockNames_.end()) {
    known = lockNames_.emplace(devicePath, lockFileNames(devicePath)).first;
  }
  return known->second;
}

// The lock directories, each once: /var/lock is usually a link to /run/lock, and a directory that
// is not there holds no lock. Neither changes while a run lasts.
const std::vector<std::string>& PortGuard::lockDirectoriesToRead() {
  if (!lockDirectoriesToRead_) {
    std::vector<std::string> directories;
    std::vector<std::pair<dev_t, ino_t>> seen;
    for (const std::string& directory : sources_.lockDirectories) {
      struct stat info {};
      if (::stat(directory.c_str(), &info) != 0) {
        // One that cannot be looked at is read all the same, and judged file by file.
        if (errno != ENOENT) directories.push_back(directory);
        continue;
      }
      const std::pair<dev_t, ino_t> identity{info.st_dev, info.st_ino};
      if (std::find(seen.begin(), seen.end(), identity) != seen.end()) continue;
      seen.push_back(identity);
      directories.push_back(directory);
    }
    lockDirectoriesToRead_ = std::move(directories);
  }
  return *lockDirectoriesToRead_;
}

std::optional<PortOutcome> PortGuard::lockFileRefusal(const std::string& devicePath) {
  using State = LockFileReading::State;
  std::optional<PortOutcome> noProcess;
  for (const std::string& name : lockNames(devicePath)) {
    for (const std::string& directory : lockDirectoriesToRead()) {
      const std::string path = directory + "/LCK.." + name;
      LockFileReading lock = readLockFile(path);
      switch (lock.state) {
        case State::absent:
        case State::ours:
        case State::ended:  // removed when the lock is taken
          break;
        case State::held:
          return heldBy(PortState::inUse, devicePath, *lock.pid);
        case State::notRegular:
          return outcome(PortState::inUse, devicePath,
                         "its lock file " + path + " is not a regular file");
        case State::noProcess:
          if (!noProcess) {
            noProcess = outcome(PortState::staleLock, devicePath, path + " names no process");
          }
          break;
      }
    }
  }
  return noProcess;
}

std::optional<PortOutcome> PortGuard::beforeOpen(const std::string& devicePath) {
  struct stat info {};
  if (::stat(devicePath.c_str(), &info) != 0) return statFailure(devicePath, errno);
  return beforeOpen(devicePath, info);
}

std::optional<PortOutcome> PortGuard::beforeOpen(const std::string& devicePath,
                                                 const struct stat& info) {
  // Only character devices are opened: opening a FIFO would release a process blocked on it.
  if (!S_ISCHR(info.st_mode)) {
    return outcome(PortState::notTerminal, devicePath, fileKind(info.st_mode));
  }
  if (auto role = consoles_.role(info.st_rdev)) {
    return outcome(PortState::systemConsole, devicePath, *role);
  }
  if (knownNotTerminal(info.st_rdev)) {
    return outcome(PortState::notTerminal, devicePath, "a character device of another kind");
  }
  if (::faccessat(AT_FDCWD, devicePath.c_str(), R_OK | W_OK, AT_EACCESS) != 0 && errno == EACCES) {
    return outcome(PortState::permissionDenied, devicePath, permissionDetail(info));
  }
  return lockFileRefusal(devicePath);
}

PortOutcome PortGuard::inspect(const std::string& devicePath) {
  struct stat info {};
  if (::stat(devicePath.c_str(), &info) != 0) return *statFailure(devicePath, errno);
  if (auto refusal = beforeOpen(devicePath, info)) return *refusal;
  // Without an open, the flock of another program is found in the kernel's list of locks.
  if (auto holder = fileLockHolder(info.st_dev, info.st_ino); holder && *holder != ::getpid()) {
    return heldBy(PortState::inUse, devicePath, *holder);
  }
  // A lock file of a process that has ended keeps no run out: the first to use the port removes it.
  return outcome(PortState::available, devicePath);
}

std::optional<PortOutcome> PortGuard::claim(const std::string& devicePath,
                                            std::vector<std::string>& notes) {
  if (sources_.lockDirectories.empty()) return std::nullopt;
  std::unique_ptr<Claim>& claim = claims_[devicePath];
  if (!claim) claim = std::make_unique<Claim>();
  claim->staleRemoved.reset();
  claim->handBack = false;
  if (claim->file.held()) return std::nullopt;  // kept for the run since an earlier open
  OwnLockFile::Attempt lock =
      claim->file.take(sources_.lockDirectories, lockNames(devicePath).front());
  switch (lock.result) {
    case OwnLockFile::Result::taken:
      claim->staleRemoved = lock.removedStale;
      if (lock.removedStale) {
        notes.push_back("removed a stale lock file of pid " + std::to_string(*lock.removedStale) +
                        " (" + lock.removedPath + ")");
      }
      return std::nullopt;
    case OwnLockFile::Result::notTaken:
      notes.push_back(lock.note);
      return std::nullopt;
    case OwnLockFile::Result::heldByOther:
      if (!lock.owner) {
        return outcome(PortState::inUse, devicePath, "another program's lock file appeared");
      }
      return heldBy(PortState::inUse, devicePath, *lock.owner);
  }
  return std::nullopt;
}

std::optional<pid_t> PortGuard::exclusiveLeftBy(const std::string& devicePath, dev_t device) {
  auto claim = claims_.find(devicePath);
  if (claim == claims_.end() || !claim->second->staleRemoved) return std::nullopt;
  std::vector<pid_t> users = otherProcessesWithDeviceOpen(device);
  // A software modem holds both sides of its pseudo-terminal for its whole life: it is the
  // device's far end, not a program using the port.
  const std::vector<pid_t> farEnd = otherSideOfPseudoTerminal(device);
  std::erase_if(users, [&](pid_t pid) {
    return std::find(farEnd.begin(), farEnd.end(), pid) != farEnd.end();
  });
  if (!users.empty()) return std::nullopt;
  return claim->second->staleRemoved;
}

PortOutcome PortGuard::exclusiveHolder(const std::string& devicePath, dev_t device) {
  if (std::optional<pid_t> ended = exclusiveLeftBy(devicePath, device)) {
    // Only root may open an exclusive terminal, so this run cannot clear it; the lock file stays
    // as found, for a run as root to know what left the mode behind.
    claims_[devicePath]->handBack = true;
    PortOutcome why = outcome(PortState::exclusive, devicePath);
    why.holderPid = *ended;
    why.detail =
        "left behind by a run that has ended, and no other program has it open: as "
        "root, modemcheck clears the mode and uses the port";
    if (isPseudoTerminal(device)) {
      why.detail +=
          ", and the mode goes when the program on the other side of the "
          "pseudo-terminal closes it";
    }
    return why;
  }
  PortOutcome why = outcome(PortState::exclusive, devicePath);
  // The kernel does not say who set exclusive mode; where one process has the device open, that
  // is the holder, otherwise all of them are named.
  std::vector<pid_t> users = otherProcessesWithDeviceOpen(device);
  if (users.size() == 1) {
    nameHolder(why, users.front());
  } else if (!users.empty()) {
    why.detail = "open in";
    for (std::size_t i = 0; i < users.size() && i < 4; ++i) {
      why.detail += std::string(i == 0 ? " pid " : ", pid ") + std::to_string(users[i]);
      std::string command = processCommand(users[i]);
      if (!command.empty()) why.detail += " (" + command + ")";
    }
    if (users.size() > 4) why.detail += ", ...";
  }
  return why;
}

std::optional<PortOutcome> PortGuard::afterOpen(const std::string& devicePath, int fd,
                                                const struct stat& info,
                                                std::vector<std::string>& notes) {
  // Root passes another program's exclusive mode by at the open; asking is how we keep out.
  int exclusive = 0;
  if (::ioctl(fd, TIOCGEXCL, &exclusive) != 0) {
    int error = errno;
    if (error == ENOTTY || error == EINVAL) return outcome(PortState::notTerminal, devicePath);
    return outcome(PortState::failed, devicePath, std::strerror(error));
  }
  if (exclusive != 0) {
    PortOutcome why = exclusiveHolder(devicePath, info.st_rdev);
    // A mode that nobody holds any more outlives its run on a pseudo-terminal whose other side
    // stays open (a real port loses it at its last close): ours to clear.
    auto claim = claims_.find(devicePath);
    const bool leftBehind = claim != claims_.end() && claim->second->handBack;
    if (!leftBehind || ::ioctl(fd, TIOCNXCL) != 0) return why;
    claim->second->handBack = false;
    notes.push_back("cleared the exclusive mode that pid " + std::to_string(*why.holderPid) +
                    " left behind");
  }
  // Other serial programs flock their device; the lock is tested before any setting changes.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    PortOutcome why = outcome(PortState::inUse, devicePath);
    if (auto holder = fileLockHolder(info.st_dev, info.st_ino)) nameHolder(why, *holder);
    return why;
  }
  // The stale lock file tells about the open whose claim removed it, no later one.
  if (auto claim = claims_.find(devicePath); claim != claims_.end())
    claim->second->staleRemoved.reset();
  return std::nullopt;
}

void PortGuard::release(const std::string& devicePath) {
  auto claim = claims_.find(devicePath);
  if (claim == claims_.end() || claim->second->keptForRun) return;
  Claim& held = *claim->second;
  if (held.handBack && held.staleRemoved) {
    held.file.handBack(*held.staleRemoved);
  } else {
    held.file.release();
  }
  held.handBack = false;
  held.staleRemoved.reset();
}

void PortGuard::keepForRun(const std::string& devicePath) {
  auto claim = claims_.find(devicePath);
  if (claim != claims_.end() && claim->second->file.held()) claim->second->keptForRun = true;
}

bool PortGuard::isSystemConsole(const std::string& devicePath) {
  struct stat info {};
  if (::stat(devicePath.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  return consoles_.role(info.st_rdev).has_value();
}

}  // namespace modemcheck
