/*
 * Tells whether a device number belongs to a console of the system or to a terminal of this run,
 * and answers with a phrase. role() tries the fixed tty numbers first, which need no reading, and
 * only then asks known(), which gathers the remaining numbers on its first call and keeps them.
 * Names are turned into numbers through sysfs and stat(), so a device is recognized whichever of
 * its names it was reached by. An entry that cannot be parsed adds nothing.
 */
#include "serial/console_devices.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "process/text_file.h"

namespace modemcheck {
namespace {

// The fixed numbers of the Linux tty layer.
constexpr unsigned kVirtualConsoleMajor = 4;  // tty0 (the active one) and tty1..tty63
constexpr unsigned kLastVirtualConsole = 63;  // minors from 64 are the 8250 serial ports
constexpr unsigned kAliasMajor = 5;           // 5:0 /dev/tty, 5:1 /dev/console
constexpr unsigned kCurrentTerminalMinor = 0;
constexpr unsigned kConsoleMinor = 1;

const char* const kSystemConsole = "the system console";
const char* const kOwnTerminal = "the terminal this run is using";

// Reads decimal MAJOR:MINOR, as in "4:64", after dropping newlines and spaces at the end. The
// whole text must fit: "4:", ":64" and "4:64x" all give nothing.
std::optional<dev_t> deviceNumber(const std::string& text) {
  unsigned major = 0;
  unsigned minor = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  while (last != first && (last[-1] == '\n' || last[-1] == ' ')) --last;
  auto [colon, error] = std::from_chars(first, last, major);
  if (error != std::errc{} || colon == first || colon == last || *colon != ':') return std::nullopt;
  auto [end, error2] = std::from_chars(colon + 1, last, minor);
  if (error2 != std::errc{} || end != last || end == colon + 1) return std::nullopt;
  return makedev(major, minor);
}

// stat() follows links, so a link gives the number of the device it points to, and it does not
// open the device. A missing path or another kind of file gives nothing.
std::optional<dev_t> characterDevice(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return std::nullopt;
  return info.st_rdev;
}

// A console's name ("ttyS0", "tty0") as a device number: what sysfs says, or the node's number.
std::vector<dev_t> numbersOfName(const std::string& name, const ConsoleSources& sources) {
  std::vector<dev_t> numbers;
  // The name becomes a single path component below, so one with a slash or a leading dot, which
  // could lead out of the two directories, is refused.
  if (name.empty() || name.find('/') != std::string::npos || name[0] == '.') return numbers;
  if (auto number = deviceNumber(firstLineOf(sources.sysDirectory + "/class/tty/" + name + "/dev")))
    numbers.push_back(*number);
  // Both sources are asked, as either may be missing. The same number may then be listed twice,
  // which does not matter to contains().
  if (auto number = characterDevice(sources.deviceDirectory + "/" + name))
    numbers.push_back(*number);
  return numbers;
}

void addListedConsoles(std::vector<dev_t>& numbers, const ConsoleSources& sources) {
  forEachLine(sources.consolesFile, [&](std::string_view line) {
    // "ttyS0                -W- (EC  p a)    4:64": the name first, the numbers last.
    std::vector<std::string_view> fields = wordsOf(line);
    if (fields.empty()) return true;
    if (fields.size() > 1) {
      if (auto listed = deviceNumber(std::string(fields.back()))) numbers.push_back(*listed);
    }
    // The name is looked up even when the line gave a number, so a line whose last field is no
    // device number still counts.
    for (dev_t number : numbersOfName(std::string(fields.front()), sources)) {
      numbers.push_back(number);
    }
    return true;
  });
}

void addActiveConsoles(std::vector<dev_t>& numbers, const ConsoleSources& sources) {
  // "tty0 ttyS0": where the kernel writes its messages.
  const std::string names = firstLineOf(sources.sysDirectory + "/class/tty/console/active");
  // The words are views, not copies, so the string they are cut from has to live as long as the
  // loop.
  for (std::string_view name : wordsOf(names)) {
    for (dev_t number : numbersOfName(std::string(name), sources)) numbers.push_back(number);
  }
}

// The controlling terminal's number from /proc/self/stat (the seventh field; 0 when none).
std::optional<dev_t> controllingTerminal() {
  std::string stat = firstLineOf("/proc/self/stat");
  // The command name stands in parentheses and may itself contain spaces and parentheses, so the
  // fields are counted from the last closing one.
  std::size_t end = stat.rfind(')');
  if (end == std::string::npos) return std::nullopt;
  // After the command: state, parent, group, session, terminal.
  std::vector<std::string_view> fields = wordsOf(std::string_view(stat).substr(end + 1));
  if (fields.size() < 5) return std::nullopt;
  // Parent, group and session are not used, but they must be whole numbers: if they are not, the
  // fields are not where they are expected and the fifth cannot be relied on.
  for (std::size_t i = 1; i < 4; ++i) {
    long number = 0;
    auto [last, error] = std::from_chars(fields[i].begin(), fields[i].end(), number);
    if (error != std::errc{} || last != fields[i].end()) return std::nullopt;
  }
  // For example 34816 is 0x8800, which splits into major 136 and minor 0.
  unsigned long terminal = 0;
  auto [last, error] = std::from_chars(fields[4].begin(), fields[4].end(), terminal);
  if (error != std::errc{} || last != fields[4].end() || terminal == 0) return std::nullopt;
  // The kernel encodes it as glibc's dev_t does for 32-bit numbers.
  return makedev(major(terminal), minor(terminal));
}

// A stream redirected to a file or a pipe is no character device, and /dev/null is one but no
// terminal, so neither is added.
void addStandardStreamTerminals(std::vector<dev_t>& numbers) {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISCHR(info.st_mode) && ::isatty(fd)) {
      numbers.push_back(info.st_rdev);
    }
  }
}

bool contains(const std::vector<dev_t>& numbers, dev_t device) {
  return std::find(numbers.begin(), numbers.end(), device) != numbers.end();
}

}  // namespace

// The lists are built in a local and stored only when complete, so an exception part way leaves
// known_ empty and the next call starts again.
const ConsoleDevices::Known& ConsoleDevices::known() {
  if (!known_) {
    Known found;
    addListedConsoles(found.consoles, sources_);
    addActiveConsoles(found.consoles, sources_);
    if (auto terminal = controllingTerminal()) found.ownTerminals.push_back(*terminal);
    addStandardStreamTerminals(found.ownTerminals);
    known_ = std::move(found);
  }
  return *known_;
}

std::optional<std::string> ConsoleDevices::role(dev_t device) {
  const unsigned deviceMajor = major(device);
  const unsigned deviceMinor = minor(device);
  if (deviceMajor == kAliasMajor && deviceMinor == kConsoleMinor) return kSystemConsole;
  if (deviceMajor == kAliasMajor && deviceMinor == kCurrentTerminalMinor) return kOwnTerminal;
  // Minor 63 is still a virtual console; 4:64, the first 8250 serial port, goes on to the lists
  // below and has a role only if it is found there.
  if (deviceMajor == kVirtualConsoleMajor && deviceMinor <= kLastVirtualConsole) {
    return deviceMinor == 0 ? "the system console (the active virtual console)"
                            : "a virtual console of the system";
  }
  // Consoles are looked up first, so a device that is both a console and this run's terminal is
  // called the system console.
  if (contains(known().consoles, device)) return kSystemConsole;
  if (contains(known().ownTerminals, device)) return kOwnTerminal;
  return std::nullopt;
}

}  // namespace modemcheck
