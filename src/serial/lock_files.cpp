#include "serial/lock_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "process/emergency_restore.h"
#include "serial/device_holders.h"

namespace modemcheck {
namespace {

// A lock file holds a pid and a newline; anything longer is not one we understand.
constexpr std::size_t kLockFileLimit = 64;

std::string fileName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool isWhitespace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::optional<pid_t> asciiPid(std::string_view content) {
  std::size_t start = 0;
  while (start < content.size() && isWhitespace(content[start])) ++start;
  long value = 0;
  auto [end, error] =
      std::from_chars(content.data() + start, content.data() + content.size(), value);
  if (error != std::errc{} || end == content.data() + start) return std::nullopt;
  for (const char* rest = end; rest != content.data() + content.size(); ++rest) {
    if (!isWhitespace(*rest)) return std::nullopt;
  }
  if (value <= 0 || value > INT_MAX) return std::nullopt;
  return static_cast<pid_t>(value);
}

LockFileReading reading(LockFileReading::State state, std::optional<pid_t> pid = std::nullopt) {
  LockFileReading result;
  result.state = state;
  result.pid = pid;
  return result;
}

// Reads a lock file's pid from an open descriptor: the content, bounded.
std::optional<pid_t> pidIn(int fd) {
  std::array<char, kLockFileLimit + 1> content{};
  ssize_t got = ::pread(fd, content.data(), content.size(), 0);
  if (got < 0 || static_cast<std::size_t>(got) > kLockFileLimit) return std::nullopt;
  return lockFilePid({content.data(), static_cast<std::size_t>(got)});
}

// A lock file may be opened: a regular file, not through a link, the same file that was looked
// at. -1 otherwise.
int openRegular(const std::string& path, const struct stat& seen, int access = O_RDONLY) {
  int fd = ::open(path.c_str(), access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat opened {};
  // The name may have been swapped between the look and the open.
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_ino != seen.st_ino ||
      opened.st_dev != seen.st_dev) {
    ::close(fd);
    return -1;
  }
  return fd;
}

OwnLockFile::Attempt notTaken(std::string note) {
  OwnLockFile::Attempt attempt;
  attempt.result = OwnLockFile::Result::notTaken;
  attempt.note = std::move(note);
  return attempt;
}

std::string systemError(int error) {
  return std::strerror(error);
}

}  // namespace

std::optional<pid_t> lockFilePid(std::string_view content) {
  if (std::optional<pid_t> pid = asciiPid(content)) return pid;
  if (content.size() == sizeof(std::int32_t)) {
    std::int32_t value = 0;
    std::memcpy(&value, content.data(), sizeof value);
    if (value > 0) return static_cast<pid_t>(value);
  }
  return std::nullopt;
}

// Under /dev the lock takes the path below it with '/' as '_' (pts/3 is LCK..pts_3), so that
// devices in different directories do not share a lock; elsewhere the file name.
std::string lockName(const std::string& path) {
  constexpr std::string_view kDevices = "/dev/";
  if (path.size() <= kDevices.size() || path.compare(0, kDevices.size(), kDevices) != 0) {
    return fileName(path);
  }
  std::string name = path.substr(kDevices.size());
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  return name;
}

std::vector<std::string> lockFileNames(const std::string& devicePath) {
  std::vector<std::string> names;
  auto add = [&names](std::string name) {
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(std::move(name));
  };
  if (char* resolved = ::realpath(devicePath.c_str(), nullptr)) {
    std::string real = resolved;
    std::free(resolved);
    add(lockName(real));
    add(fileName(real));
  }
  add(lockName(devicePath));
  add(fileName(devicePath));
  return names;
}

LockFileReading readLockFile(const std::string& path) {
  using State = LockFileReading::State;
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0) {
    // No directory there either: no lock in it; nor under a name no file system can hold.
    return reading(errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG
                       ? State::absent
                       : State::notRegular);
  }
  // Only a regular file is opened: opening a FIFO would release a process blocked on it, and
  // opening a device could take its input or raise its lines.
  if (!S_ISREG(seen.st_mode)) return reading(State::notRegular);
  int fd = openRegular(path, seen);
  if (fd < 0) return reading(errno == ENOENT ? State::absent : State::notRegular);
  std::optional<pid_t> pid = pidIn(fd);
  ::close(fd);
  if (!pid) return reading(State::noProcess);
  if (*pid == ::getpid()) return reading(State::ours, pid);
  if (!processEnded(*pid)) return reading(State::held, pid);
  LockFileReading ended = reading(State::ended, pid);
  ended.fileSystem = seen.st_dev;
  ended.inode = seen.st_ino;
  return ended;
}

bool removeEndedLock(const std::string& path, const LockFileReading& reading) {
  struct stat seen {};
  if (::lstat(path.c_str(), &seen) != 0) return errno == ENOENT;
  if (seen.st_dev != reading.fileSystem || seen.st_ino != reading.inode) return false;
  int fd = openRegular(path, seen);
  if (fd < 0) return errno == ENOENT;
  // Runs that remove a stale lock take turns on the old file, and each looks again once it has
  // its turn: the first removes it, the others find the name gone or naming a fresh lock, so no
  // run ever removes a lock another has just made.
  bool gone = false;
  if (::flock(fd, LOCK_EX) == 0) {
    struct stat now {};
    if (::lstat(path.c_str(), &now) != 0) {
      gone = errno == ENOENT;
    } else if (now.st_dev == reading.fileSystem && now.st_ino == reading.inode) {
      std::optional<pid_t> pid = pidIn(fd);
      if (pid && *pid == reading.pid && processEnded(*pid)) gone = ::unlink(path.c_str()) == 0;
    }
  }
  ::close(fd);
  return gone;
}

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

OwnLockFile::Attempt OwnLockFile::take(const std::vector<std::string>& directories,
                                       const std::string& name) {
  release();
  Attempt attempt = notTaken("no lock file: no lock directory");
  for (const std::string& directory : directories) {
    attempt = takeIn(directory, name);
    // A system may lack one of the usual directories; any other failure is final.
    if (attempt.result != Result::notTaken || !attempt.directoryMissing) break;
  }
  return attempt;
}

OwnLockFile::Attempt OwnLockFile::takeIn(const std::string& directory, const std::string& name,
                                         bool removedOnce) {
  const std::string lockName = "LCK.." + name;
  if (lockName.size() > NAME_MAX) {
    return notTaken("no lock file: the device name is too long for one");
  }
  const std::string path = directory + "/" + lockName;
  int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0644);
  if (fd < 0) {
    int error = errno;
    if (error == EEXIST) {
      LockFileReading other = readLockFile(path);
      if (other.state == LockFileReading::State::ours) {
        return notTaken("no lock file of its own: " + path + " already names this run");
      }
      // The lock of a process that has ended is the one case where a lock file is taken over.
      // Whoever removed it, the name is tried once more: a run that got in first has its own
      // lock there by then.
      if (other.state == LockFileReading::State::ended && !removedOnce) {
        const bool removed = removeEndedLock(path, other);
        Attempt again = takeIn(directory, name, true);
        if (again.result == Result::taken && removed) {
          again.removedStale = other.pid;
          again.removedPath = path;
        }
        return again;
      }
      Attempt held = notTaken({});
      held.result = Result::heldByOther;
      held.owner = other.pid;
      return held;
    }
    Attempt failed =
        notTaken("no lock file: cannot create " + path + " (" + systemError(error) + ")");
    failed.directoryMissing = error == ENOENT;
    return failed;
  }
  // The mode the file is made with is narrowed by the umask; other programs must read our pid.
  ::fchmod(fd, 0644);
  char content[16];
  int length = std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(::getpid()));
  struct stat made {};
  bool written =
      ::write(fd, content, static_cast<std::size_t>(length)) == length && ::fstat(fd, &made) == 0;
  int error = errno;
  ::close(fd);
  if (!written) {
    ::unlink(path.c_str());
    return notTaken("no lock file: cannot write " + path + " (" + systemError(error) + ")");
  }
  path_ = path;
  device_ = made.st_dev;
  inode_ = made.st_ino;
  removalSlot_ = registerFileRemoval(path_.c_str());
  Attempt taken = notTaken({});
  taken.result = Result::taken;
  return taken;
}

void OwnLockFile::handBack(pid_t pid) {
  if (path_.empty()) return;
  bool rewritten = false;
  struct stat now {};
  if (::lstat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_) {
    int fd = openRegular(path_, now, O_WRONLY);
    if (fd >= 0) {
      char content[16];
      int length = std::snprintf(content, sizeof content, "%10d\n", static_cast<int>(pid));
      rewritten = ::pwrite(fd, content, static_cast<std::size_t>(length), 0) == length;
      ::close(fd);
    }
  }
  if (!rewritten) {
    release();
    return;
  }
  forgetFileRemoval(removalSlot_);
  removalSlot_ = -1;
  path_.clear();
}

void OwnLockFile::release() {
  if (path_.empty()) return;
  forgetFileRemoval(removalSlot_);
  removalSlot_ = -1;
  struct stat now {};
  if (::lstat(path_.c_str(), &now) == 0 && now.st_dev == device_ && now.st_ino == inode_) {
    ::unlink(path_.c_str());
  }
  path_.clear();
}

}  // namespace modemcheck
