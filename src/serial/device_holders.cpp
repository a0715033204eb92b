#include "serial/device_holders.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <memory>

#include "process/text_file.h"

namespace modemcheck {
namespace {

// The whole text must be a number: "42" gives 42, while "42a" and an empty text give nothing.
std::optional<long> decimal(const std::string& text) {
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// /proc/locks gives the file as MAJOR:MINOR:INODE, the numbers of the file system in hex.
bool sameFile(const std::string& field, dev_t fileSystem, ino_t inode) {
  // "08:10:1234" is major 8, minor 16 and inode 1234: the first two are hexadecimal, the inode is
  // decimal.
  unsigned major = 0;
  unsigned minor = 0;
  unsigned long number = 0;
  const char* first = field.data();
  const char* last = field.data() + field.size();
  auto [colon, error] = std::from_chars(first, last, major, 16);
  if (error != std::errc{} || colon == last || *colon != ':') return false;
  auto [colon2, error2] = std::from_chars(colon + 1, last, minor, 16);
  if (error2 != std::errc{} || colon2 == last || *colon2 != ':') return false;
  auto [end, error3] = std::from_chars(colon2 + 1, last, number);
  if (error3 != std::errc{} || end != last) return false;
  return makedev(major, minor) == fileSystem && number == inode;
}

// Closes the directory on every way out of a function; unique_ptr does not call it for a null
// pointer, so a failed opendir needs no care.
struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

// A directory that cannot be opened gives false, so a process we may not look into appears the
// same as one without the device.
bool hasDeviceOpen(const std::string& descriptors, dev_t device) {
  Directory directory(::opendir(descriptors.c_str()));
  if (!directory) return false;
  while (dirent* entry = ::readdir(directory.get())) {
    if (entry->d_name[0] == '.') continue;
    struct stat info {};
    // stat follows the descriptor's link to the open file without opening anything.
    if (::stat((descriptors + "/" + entry->d_name).c_str(), &info) == 0 && S_ISCHR(info.st_mode) &&
        info.st_rdev == device) {
      return true;
    }
  }
  return false;
}

// A process that has exited and is not yet reaped by its parent (a zombie, or one being taken
// away): kill(pid, 0) still finds it, but it runs no more and holds nothing open. Its state is
// the word after the command, which is in parentheses and may itself hold ')' and spaces.
bool hasExited(pid_t pid) {
  const std::string stat = firstLineOf("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t command = stat.rfind(')');
  if (command == std::string::npos || command + 2 >= stat.size() || stat[command + 1] != ' ')
    return false;
  const char state = stat[command + 2];
  return state == 'Z' || state == 'X';
}

// Pseudo-terminal slaves are this major, numbered by their minor; their masters are opened
// through the multiplexer 5:2 (/dev/ptmx, /dev/pts/ptmx).
constexpr unsigned kPtySlaveMajor = 136;
const dev_t kPtyMultiplexer = makedev(5, 2);

// The descriptor `name` in `descriptors` is a pseudo-terminal master of the slave numbered
// `index`: its fdinfo says "tty-index:" and that number.
bool holdsMasterOf(const std::string& descriptors, const char* name, unsigned index) {
  const std::string info = descriptors + "info/" + name;  // /proc/PID/fdinfo/N
  bool found = false;
  forEachLine(info, [&](std::string_view line) {
    constexpr std::string_view kIndex = "tty-index:";
    if (!line.starts_with(kIndex)) return true;
    std::vector<std::string_view> words = wordsOf(line.substr(kIndex.size()));
    found = words.size() == 1 && decimal(std::string(words[0])) == static_cast<long>(index);
    return false;
  });
  return found;
}

}  // namespace

bool processAlive(pid_t pid) {
  return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM) && !hasExited(pid);
}

bool processEnded(pid_t pid) {
  if (pid <= 0) return false;
  if (::kill(pid, 0) != 0 && errno != EPERM) return errno == ESRCH;
  // Found, ours or another user's: ended only if it has exited.
  return hasExited(pid);
}

void nameHolder(PortOutcome& outcome, pid_t pid) {
  outcome.holderPid = pid;
  outcome.holderCommand = processCommand(pid);
}

std::string processCommand(pid_t pid) {
  return firstLineOf("/proc/" + std::to_string(pid) + "/comm");
}

std::optional<pid_t> fileLockHolder(dev_t fileSystem, ino_t inode) {
  std::optional<pid_t> holder;
  forEachLine("/proc/locks", [&](std::string_view line) {
    // "1: FLOCK  ADVISORY  WRITE 4242 00:05:1234 0 EOF"; a waiter's line has "->" after the id.
    std::vector<std::string_view> fields = wordsOf(line);
    // A waiter wants the lock but does not hold it, so its line must not name the holder.
    if (fields.size() < 6 || fields[1] == "->") return true;
    if (!sameFile(std::string(fields[5]), fileSystem, inode)) return true;
    // A lock owned by an open file description is listed with pid -1; it names no process, so the
    // search goes on to later lines.
    if (std::optional<long> pid = decimal(std::string(fields[4])); pid && *pid > 0) {
      holder = static_cast<pid_t>(*pid);
    }
    return !holder;
  });
  return holder;
}

std::vector<pid_t> otherProcessesWithDeviceOpen(dev_t device) {
  std::vector<pid_t> found;
  Directory proc(::opendir("/proc"));
  if (!proc) return found;
  const pid_t self = ::getpid();
  while (dirent* entry = ::readdir(proc.get())) {
    if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
    std::optional<long> pid = decimal(entry->d_name);
    // This run may have the device open itself and must not be reported as another user of it.
    if (!pid || *pid == self) continue;
    if (hasDeviceOpen("/proc/" + std::string(entry->d_name) + "/fd", device)) {
      found.push_back(static_cast<pid_t>(*pid));
    }
  }
  // readdir() promises no order, so the pids are sorted to put the lowest first.
  std::sort(found.begin(), found.end());
  return found;
}

bool isPseudoTerminal(dev_t device) {
  return major(device) == kPtySlaveMajor;
}

std::vector<pid_t> otherSideOfPseudoTerminal(dev_t device) {
  std::vector<pid_t> found;
  if (!isPseudoTerminal(device)) return found;
  const unsigned index = minor(device);
  for (pid_t pid : otherProcessesWithDeviceOpen(device)) {
    const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
    Directory directory(::opendir(descriptors.c_str()));
    if (!directory) continue;
    while (dirent* entry = ::readdir(directory.get())) {
      if (entry->d_name[0] == '.') continue;
      struct stat info {};
      if (::stat((descriptors + "/" + entry->d_name).c_str(), &info) == 0 &&
          S_ISCHR(info.st_mode) && info.st_rdev == kPtyMultiplexer &&
          holdsMasterOf(descriptors, entry->d_name, index)) {
        found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

}  // namespace modemcheck
