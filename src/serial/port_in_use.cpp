#include "serial/port_in_use.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace modemcheck {
namespace {

std::string fileName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A lock may be taken under the name the user gave or under the device a link points to.
std::vector<std::string> lockNames(const std::string& devicePath) {
  std::vector<std::string> names{fileName(devicePath)};
  if (char* resolved = ::realpath(devicePath.c_str(), nullptr)) {
    std::string real = fileName(resolved);
    std::free(resolved);
    if (real != names.front()) names.push_back(real);
  }
  return names;
}

bool processAlive(pid_t pid) {
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

enum class LockState { kAbsent, kStale, kHeld };

LockState lockFileState(const std::string& path) {
  // O_NONBLOCK: whatever sits at that name, reading it must not wait.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // A lock we may not read cannot be shown to be stale.
    return errno == ENOENT ? LockState::kAbsent : LockState::kHeld;
  }
  std::array<char, 64> content{};
  ssize_t got = ::read(fd, content.data(), content.size());
  ::close(fd);
  if (got <= 0) return LockState::kStale;
  std::optional<pid_t> pid = lockFilePid({content.data(), static_cast<std::size_t>(got)});
  if (!pid || *pid == ::getpid() || !processAlive(*pid)) return LockState::kStale;
  return LockState::kHeld;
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

std::optional<dev_t> consoleNumber(const std::string& token) {
  unsigned major = 0;
  unsigned minor = 0;
  const char* first = token.data();
  const char* last = token.data() + token.size();
  auto [colon, error] = std::from_chars(first, last, major);
  if (error != std::errc{} || colon == first || colon == last || *colon != ':') return std::nullopt;
  auto [end, error2] = std::from_chars(colon + 1, last, minor);
  if (error2 != std::errc{} || end != last || end == colon + 1) return std::nullopt;
  return makedev(major, minor);
}

bool characterDeviceNumber(const std::string& path, dev_t& number) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
  number = info.st_rdev;
  return true;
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

bool lockedByLiveProcess(const std::string& devicePath,
                         const std::vector<std::string>& lockDirectories) {
  for (const std::string& name : lockNames(devicePath)) {
    for (const std::string& directory : lockDirectories) {
      if (lockFileState(directory + "/LCK.." + name) == LockState::kHeld) return true;
    }
  }
  return false;
}

bool isSystemConsole(const std::string& devicePath, const std::string& consolesFile,
                     const std::string& deviceDirectory) {
  dev_t device = 0;
  if (!characterDeviceNumber(devicePath, device)) return false;
  std::ifstream consoles(consolesFile);
  std::string line;
  while (std::getline(consoles, line)) {
    std::istringstream fields(line);
    std::string name;
    std::string field;
    std::string last;
    if (!(fields >> name)) continue;
    while (fields >> field) last = field;
    if (std::optional<dev_t> listed = consoleNumber(last); listed && *listed == device) return true;
    dev_t named = 0;
    if (characterDeviceNumber(deviceDirectory + "/" + name, named) && named == device) return true;
  }
  return false;
}

bool portInUseByAnotherProgram(const std::string& devicePath, const PortUseSources& sources) {
  return lockedByLiveProcess(devicePath, sources.lockDirectories) ||
         isSystemConsole(devicePath, sources.consolesFile, sources.deviceDirectory);
}

}  // namespace modemcheck
