#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modemcheck {

// UUCP lock files (LCK..NAME in a lock directory, holding the pid of the process that uses the
// device NAME), the convention serial programs share to keep out of each other's way.

// The process a lock file's content names: ASCII decimal (usually padded to ten characters and
// ended by a newline) or, in the old style, a native 4-byte int. Empty when it names none.
std::optional<pid_t> lockFilePid(std::string_view content);

// The lock file names a device may be locked under: the real device's (first: the one we lock
// under; below /dev its path with '/' as '_', such as pts_3), then the plain file names of the
// real device and of the name given.
std::vector<std::string> lockFileNames(const std::string& devicePath);

struct LockFileReading {
  enum class State {
    absent,      // no such file; also where no file of that name can exist (a name too long)
    ours,        // names this process
    held,        // names a live process (of any user)
    ended,       // names a process that is no longer running: the lock may be removed
    noProcess,   // its content names no process: not ours to judge, so it is left alone
    notRegular,  // not a regular file (a link, a device, a FIFO), or it cannot be read
  };
  State state = State::absent;
  std::optional<pid_t> pid;
  dev_t fileSystem = 0;  // the file that was read, for ended
  ino_t inode = 0;
};

// Reads a lock file without following a link and without opening anything but a regular file,
// and at most a few dozen bytes of it: the lock directory is writable by every user.
LockFileReading readLockFile(const std::string& path);

// Removes the lock file `path` that `reading` found ended, unless it has changed since: another
// run doing the same at once, or one that made a fresh lock in its place, keeps its file. True
// when the file is gone (removed here or by that other run).
bool removeEndedLock(const std::string& path, const LockFileReading& reading);

// A lock file (LCK..NAME, NAME the device's file name or that of the device a link points to)
// in one of `lockDirectories` names a process that is alive and is not this one.
bool lockedByLiveProcess(const std::string& devicePath,
                         const std::vector<std::string>& lockDirectories);

// Our own lock file while we hold a device: created atomically, in the HDB format (the pid as
// ten characters and a newline, mode 0644), removed on release and on destruction, and by the
// crash path where the process dies without unwinding.
class OwnLockFile {
 public:
  enum class Result {
    taken,
    heldByOther,  // another program's lock file appeared first
    notTaken,     // no lock file could be made; `note` says why, the device may be used anyway
  };
  struct Attempt {
    Result result = Result::notTaken;
    std::string note;            // for notTaken
    std::optional<pid_t> owner;  // for heldByOther, where its file names one
    bool directoryMissing = false;
    // For taken: the lock file of an ended process that was found in its place and removed.
    std::optional<pid_t> removedStale;
    std::string removedPath;
  };

  OwnLockFile() = default;
  ~OwnLockFile() { release(); }
  OwnLockFile(const OwnLockFile&) = delete;
  OwnLockFile& operator=(const OwnLockFile&) = delete;

  // `name` is the device's lock name (lockFileNames().front()); the lock is DIR/LCK..`name` in
  // the first of `directories` that exists.
  Attempt take(const std::vector<std::string>& directories, const std::string& name);
  // Removes the file, but only while it is still the one we made.
  void release();
  // Lets the file go naming `pid` again, the ended process whose stale lock it replaced: the port
  // was refused, and the lock is left as it was found. Removed instead where it cannot be
  // rewritten; never left naming this run.
  void handBack(pid_t pid);

  bool held() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  Attempt takeIn(const std::string& directory, const std::string& name, bool removedOnce = false);

  std::string path_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int removalSlot_ = -1;
};

}  // namespace modemcheck
