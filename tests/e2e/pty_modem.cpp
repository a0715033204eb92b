// pty_modem: the simulated Hayes modem behind a pseudo-terminal, so that the real program can be
// pointed at it with --comN=PATH and talk to it through termios like to a serial device.
//
//   pty_modem [--answers=1200,2400,9600] [--carrier-wait=S|never]
//             [--line=dial-tone|no-line|busy|blind] [--seconds=N] [--log=FILE]
//
// --answers= with no speed is a modem that never answers; --carrier-wait=never one that never
// gives up an answer (no NO CARRIER, whatever S7 says); --line= the telephone line behind it.
//
// Prints the slave's path on one line, then serves until the master hangs up, SIGTERM, SIGINT
// or SIGHUP arrives, or N seconds have passed.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "clock/real_clock.h"
#include "simulated/demo_profile.h"
#include "simulated/hayes_modem.h"

namespace {

struct Arguments {
  modemcheck::ModemProfile profile = modemcheck::demoModemProfile();
  double seconds = modemcheck::kNoDeadline;
  std::string logPath;
};

std::optional<std::set<long>> speedList(const std::string& text) {
  std::set<long> speeds;
  std::stringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    char* end = nullptr;
    long speed = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || speed <= 0) return std::nullopt;
    speeds.insert(speed);
  }
  return speeds;
}

std::optional<Arguments> parseArguments(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    auto valueOf = [&](std::string_view name) -> std::optional<std::string> {
      if (!argument.starts_with(name)) return std::nullopt;
      return std::string(argument.substr(name.size()));
    };
    if (auto answers = valueOf("--answers=")) {
      auto speeds = speedList(*answers);
      if (!speeds) return std::nullopt;
      arguments.profile.answersAt = *speeds;
    } else if (auto wait = valueOf("--carrier-wait=")) {
      // S7 after reset: how long ATA waits for a carrier before NO CARRIER.
      if (*wait == "never") {
        arguments.profile.givesUpAnswering = false;
        continue;
      }
      char* end = nullptr;
      const long seconds = std::strtol(wait->c_str(), &end, 10);
      if (wait->empty() || *end != '\0' || seconds < 1 || seconds > 255) return std::nullopt;
      arguments.profile.carrierWaitSeconds = static_cast<int>(seconds);
    } else if (auto line = valueOf("--line=")) {
      // The telephone line behind the modem, as --simulate=LINE names it.
      auto withLine = modemcheck::demoModemProfile(*line);
      if (!withLine) return std::nullopt;
      arguments.profile.line = withLine->line;
      arguments.profile.hearsLineTones = withLine->hearsLineTones;
    } else if (auto seconds = valueOf("--seconds=")) {
      char* end = nullptr;
      arguments.seconds = std::strtod(seconds->c_str(), &end);
      if (seconds->empty() || *end != '\0' || !(arguments.seconds > 0)) return std::nullopt;
    } else if (auto log = valueOf("--log=")) {
      arguments.logPath = *log;
    } else {
      return std::nullopt;
    }
  }
  return arguments;
}

// Every byte each way, one line per chunk, flushed at once so that a test may read it while the
// helper still runs.
class Log {
 public:
  explicit Log(const std::string& path)
      : file_(path.empty() ? nullptr : std::fopen(path.c_str(), "w")) {}
  ~Log() {
    if (file_ != nullptr) std::fclose(file_);
  }
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;

  bool failed(const std::string& path) const { return !path.empty() && file_ == nullptr; }

  void bytes(double at, const char* direction, long baud, std::span<const std::uint8_t> data) {
    if (file_ == nullptr) return;
    std::fprintf(file_, "%10.3f %-10s %6ld \"", at, direction, baud);
    for (std::uint8_t byte : data) {
      if (byte == '\r') {
        std::fputs("\\r", file_);
      } else if (byte == '\n') {
        std::fputs("\\n", file_);
      } else if (byte >= 32 && byte < 127 && byte != '"' && byte != '\\') {
        std::fputc(byte, file_);
      } else {
        std::fprintf(file_, "\\x%02x", byte);
      }
    }
    std::fputs("\"\n", file_);
    std::fflush(file_);
  }

  void note(double at, const std::string& text) {
    if (file_ == nullptr) return;
    std::fprintf(file_, "%10.3f %s\n", at, text.c_str());
    std::fflush(file_);
  }

 private:
  std::FILE* file_;
};

volatile sig_atomic_t stopSignal = 0;

void onStop(int signal) {
  stopSignal = signal;
}

constexpr std::array kStopSignals{SIGTERM, SIGINT, SIGHUP};

// The stop signals stay blocked except inside ppoll(), so one that arrives between two checks
// of the flag cannot be missed. Returns the mask to sleep with.
sigset_t catchStopSignals() {
  sigset_t blocked;
  sigemptyset(&blocked);
  for (int signal : kStopSignals) {
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigaddset(&blocked, signal);
  }
  sigset_t sleeping;
  sigprocmask(SIG_BLOCK, &blocked, &sleeping);
  for (int signal : kStopSignals) sigdelset(&sleeping, signal);
  return sleeping;
}

struct PseudoTerminal {
  int master = -1;
  int slave = -1;
  std::string slavePath;
};

// The helper keeps a descriptor on the slave for its whole life: without it, every close of the
// port between two probe passes would hang the master up. The slave starts raw, because what
// the program restores at each close is what it found, and a pty's default echo would send the
// modem's own replies back into it while the port is closed.
std::optional<PseudoTerminal> openPseudoTerminal() {
  PseudoTerminal pty;
  pty.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.master < 0 || grantpt(pty.master) != 0 || unlockpt(pty.master) != 0) return std::nullopt;
  const char* name = ptsname(pty.master);
  if (name == nullptr) return std::nullopt;
  pty.slavePath = name;
  pty.slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (pty.slave < 0) return std::nullopt;
  termios raw{};
  if (tcgetattr(pty.slave, &raw) != 0) return std::nullopt;
  cfmakeraw(&raw);
  raw.c_cflag |= CLOCAL | CREAD;
  cfsetispeed(&raw, B9600);
  cfsetospeed(&raw, B9600);
  if (tcsetattr(pty.slave, TCSANOW, &raw) != 0) return std::nullopt;
  int flags = fcntl(pty.master, F_GETFL);
  if (flags < 0 || fcntl(pty.master, F_SETFL, flags | O_NONBLOCK) != 0) return std::nullopt;
  return pty;
}

// The speed the program last gave the slave, as Linux shows it on the master; 0 when unknown.
long lineSpeed(int master) {
  struct SpeedCode {
    speed_t code;
    long baud;
  };
  static constexpr std::array<SpeedCode, 12> kSpeeds{{{B110, 110},
                                                      {B300, 300},
                                                      {B600, 600},
                                                      {B1200, 1200},
                                                      {B2400, 2400},
                                                      {B4800, 4800},
                                                      {B9600, 9600},
                                                      {B19200, 19200},
                                                      {B38400, 38400},
                                                      {B57600, 57600},
                                                      {B115200, 115200},
                                                      {B230400, 230400}}};
  termios settings{};
  if (tcgetattr(master, &settings) != 0) return 0;
  const speed_t code = cfgetospeed(&settings);
  for (const SpeedCode& entry : kSpeeds) {
    if (entry.code == code) return entry.baud;
  }
  return 0;
}

timespec timeoutUntil(double deadline, double now) {
  const double left = std::max(0.0, deadline - now);
  timespec timeout{};
  timeout.tv_sec = static_cast<time_t>(left);
  timeout.tv_nsec = static_cast<long>((left - static_cast<double>(timeout.tv_sec)) * 1e9);
  return timeout;
}

class Server {
 public:
  Server(const PseudoTerminal& pty, const Arguments& arguments, Log& log)
      : pty_(pty), modem_(clock_, arguments.profile), log_(log) {
    start_ = clock_.monotonicNow();
    end_ = start_ + arguments.seconds;
    // A pty carries no modem-control lines: DTR is up for good, as the modem sees it.
    modem_.open({8, 0, lineSpeed(pty_.master), 0});
    modem_.setOutputLines({true, true});
  }

  void run(const sigset_t& sleepMask) { log_.note(elapsed(), "stopped: " + serve(sleepMask)); }

 private:
  // Returns why it stopped.
  std::string serve(const sigset_t& sleepMask) {
    for (;;) {
      if (stopSignal != 0) return std::string("signal ") + strsignal(stopSignal);
      const double now = clock_.monotonicNow();
      if (now >= end_) return "time limit";
      deliverModemOutput();
      const double wakeAt = std::min(end_, modem_.nextEventTime());
      pollfd entry{pty_.master, POLLIN, 0};
      timespec timeout = timeoutUntil(wakeAt, now);
      int ready = ppoll(&entry, 1, std::isfinite(wakeAt) ? &timeout : nullptr, &sleepMask);
      if (ready < 0) {
        if (errno == EINTR) continue;
        return std::string("poll: ") + std::strerror(errno);
      }
      if ((entry.revents & POLLIN) != 0) {
        if (!takeProgramBytes()) return "master hung up";
      } else if ((entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return "master hung up";
      }
    }
  }

  double elapsed() { return clock_.monotonicNow() - start_; }

  bool takeProgramBytes() {
    std::array<std::uint8_t, 512> buffer{};
    const ssize_t got = ::read(pty_.master, buffer.data(), buffer.size());
    if (got < 0) return errno == EAGAIN || errno == EINTR;
    if (got == 0) return false;
    // The program may have reopened the port at another speed since the last byte: the modem
    // must hear these at the speed they were sent at, or not understand them.
    const long speed = lineSpeed(pty_.master);
    if (speed != 0 && speed != modem_.lineSpeed()) modem_.open({8, 0, speed, 0});
    const std::span<const std::uint8_t> bytes(buffer.data(), static_cast<std::size_t>(got));
    log_.bytes(elapsed(), "to-modem", modem_.lineSpeed(), bytes);
    modem_.write(bytes);
    return true;
  }

  void deliverModemOutput() {
    std::array<std::uint8_t, 512> buffer{};
    for (;;) {
      const std::size_t got = modem_.read(buffer);
      if (got == 0) return;
      const std::span<const std::uint8_t> bytes(buffer.data(), got);
      log_.bytes(elapsed(), "from-modem", modem_.lineSpeed(), bytes);
      const ssize_t written = ::write(pty_.master, bytes.data(), bytes.size());
      // Nobody reads the line and its buffer is full: on a real line these bytes are lost too.
      if (written < static_cast<ssize_t>(got)) log_.note(elapsed(), "lost bytes: line full");
    }
  }

  modemcheck::RealClock clock_;
  const PseudoTerminal& pty_;
  modemcheck::HayesModem modem_;
  Log& log_;
  double start_ = 0.0;
  double end_ = modemcheck::kNoDeadline;
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<Arguments> arguments = parseArguments(argc, argv);
  if (!arguments) {
    std::fprintf(stderr,
                 "usage: %s [--answers=SPEED,...] [--carrier-wait=S] [--seconds=N] [--log=FILE]\n",
                 argv[0]);
    return 2;
  }
  Log log(arguments->logPath);
  if (log.failed(arguments->logPath)) {
    std::fprintf(stderr, "pty_modem: cannot write %s\n", arguments->logPath.c_str());
    return 1;
  }
  const sigset_t sleepMask = catchStopSignals();
  std::optional<PseudoTerminal> pty = openPseudoTerminal();
  if (!pty) {
    std::fprintf(stderr, "pty_modem: cannot set up a pseudo-terminal: %s\n", std::strerror(errno));
    return 1;
  }
  std::printf("%s\n", pty->slavePath.c_str());
  std::fflush(stdout);

  Server server(*pty, *arguments, log);
  server.run(sleepMask);
  ::close(pty->slave);
  ::close(pty->master);
  return 0;
}
