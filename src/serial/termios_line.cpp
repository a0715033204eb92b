#include "serial/termios_line.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

#include "process/emergency_restore.h"
#include "serial/device_holders.h"
#include "serial/permission_reason.h"

namespace modemcheck {
namespace {

ModemLines outputLinesOf(int bits) {
  return {(bits & TIOCM_DTR) != 0, (bits & TIOCM_RTS) != 0};
}

struct SpeedCode {
  long baud;
  speed_t code;
};

constexpr std::array<SpeedCode, 30> kSpeedCodes{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
}};

std::optional<tcflag_t> sizeFlag(int dataBits) {
  switch (dataBits) {
    case 5:
      return CS5;
    case 6:
      return CS6;
    case 7:
      return CS7;
    case 8:
      return CS8;
    default:
      return std::nullopt;
  }
}

// Applies `settings` at once. This C library's tcsetattr reads the settings before and after
// its TCSETS, to refuse what the driver silently ignored: that check is kept for the first
// setting of a device, and the settings put back and those of the probe's later passes on the
// same device go in the one TCSETS, where the library's termios begins as the kernel's does.
int setTermiosNow(int fd, const termios& settings, bool checked) {
#if defined(__GLIBC__) && __GLIBC__ == 2 && __GLIBC_MINOR__ < 42 &&                          \
    (defined(__x86_64__) || defined(__i386__) || defined(__aarch64__) || defined(__arm__) || \
     defined(__riscv))
  if (checked) return ::ioctl(fd, TCSETS, &settings);
#else
  (void)checked;
#endif
  return ::tcsetattr(fd, TCSANOW, &settings);
}

// Errors after which the same call may succeed later.
bool isTransient(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

}  // namespace

std::optional<speed_t> speedCode(long baud) {
  for (const SpeedCode& entry : kSpeedCodes) {
    if (entry.baud == baud) return entry.code;
  }
  return std::nullopt;
}

std::optional<termios> lineTermios(const termios& saved, const LineSettings& settings) {
  std::optional<tcflag_t> size = sizeFlag(settings.dataBits);
  std::optional<speed_t> speed = speedCode(settings.baud);
  if (!size || settings.parity < 0 || settings.parity > 2 || settings.handshake < 0 ||
      settings.handshake > 3 || (settings.baud != 0 && !speed)) {
    return std::nullopt;
  }

  termios wanted = saved;
  wanted.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                      IXANY | INPCK | IUCLC | IMAXBEL);
  wanted.c_oflag &= ~OPOST;
  wanted.c_lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ECHOCTL | ECHOPRT | ECHOKE | ICANON | ISIG |
                      IEXTEN | NOFLSH | TOSTOP | XCASE);
  wanted.c_cflag |= CREAD | CLOCAL;
  wanted.c_cc[VMIN] = 0;
  wanted.c_cc[VTIME] = 0;

  // Flow control is asked for with every open, so it is set even when the framing is kept: a
  // CTS handshake left over from another program would stall every send to a modem without it.
  wanted.c_cflag &= ~CRTSCTS;
  if (settings.handshake & 1) {
    wanted.c_iflag |= IXON | IXOFF;
    wanted.c_cc[VSTART] = 0x11;
    wanted.c_cc[VSTOP] = 0x13;
  }
  if (settings.handshake & 2) wanted.c_cflag |= CRTSCTS;

  if (settings.baud == 0) return wanted;
  wanted.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB);
  wanted.c_cflag |= *size;
  if (settings.parity != 0) wanted.c_cflag |= PARENB;
  if (settings.parity == 1) wanted.c_cflag |= PARODD;
  if (::cfsetispeed(&wanted, *speed) != 0 || ::cfsetospeed(&wanted, *speed) != 0) {
    return std::nullopt;
  }
  return wanted;
}

TermiosLine::TermiosLine(std::string devicePath, PortGuard& guard)
    : devicePath_(std::move(devicePath)), guard_(&guard) {}

TermiosLine::TermiosLine(std::string devicePath, PortUseSources sources)
    : devicePath_(std::move(devicePath)),
      ownGuard_(std::make_unique<PortGuard>(std::move(sources))),
      guard_(ownGuard_.get()) {}

TermiosLine::~TermiosLine() {
  close();
}

bool TermiosLine::refuse(PortOutcome why) {
  outcome_ = std::move(why);
  checked_.reset();
  guard_->release(devicePath_);
  return false;
}

bool TermiosLine::isChecked(const struct stat& info) const {
  return checked_ && S_ISCHR(info.st_mode) && info.st_dev == checked_->fileSystem &&
         info.st_ino == checked_->inode && info.st_rdev == checked_->device;
}

void TermiosLine::holdBetweenOpens(bool hold) {
  holding_ = hold;
  if (hold) return;
  checked_.reset();
  if (fd_ < 0) guard_->release(devicePath_);
}

bool TermiosLine::refuseOpened(int fd, PortOutcome why) {
  // Nothing about the device was changed yet, so closing is all there is to undo.
  ::close(fd);
  return refuse(std::move(why));
}

PortOutcome TermiosLine::refusal(PortState state, std::string detail) const {
  PortOutcome why;
  why.state = state;
  why.device = devicePath_;
  why.detail = std::move(detail);
  return why;
}

PortOutcome TermiosLine::openFailure(int error, const struct stat& info) const {
  switch (error) {
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return refusal(PortState::missing);
    case EACCES:
    case EPERM:
      return refusal(PortState::permissionDenied, permissionDetail(info));
    case EBUSY:
      return guard_->exclusiveHolder(devicePath_, info.st_rdev);
    default:
      return refusal(PortState::failed, std::strerror(error));
  }
}

bool TermiosLine::open(const LineSettings& settings) {
  if (fd_ >= 0) return false;
  outcome_ = refusal(PortState::opened);
  // Every refusal below happens before anything about the device changes.
  if (!lineTermios(termios{}, settings)) return refuse(refusal(PortState::unsupported));

  // An O_PATH descriptor names the file without opening the device, so what is checked here is
  // what is opened below, even if the name is swapped in between.
  int pathFd = ::open(devicePath_.c_str(), O_PATH | O_CLOEXEC);
  if (pathFd < 0) {
    if (auto why = guard_->beforeOpen(devicePath_)) return refuse(std::move(*why));
    return refuse(refusal(PortState::failed, std::strerror(errno)));
  }
  struct stat info {};
  if (::fstat(pathFd, &info) != 0) {
    int error = errno;
    ::close(pathFd);
    return refuse(refusal(PortState::failed, std::strerror(error)));
  }
  // Held between opens, the device this name led to at the first open was checked then, and its
  // lock file is still ours: the same device (the same inode) needs no second look.
  const bool known = isChecked(info);
  if (!known) {
    checked_.reset();
    if (auto why = guard_->beforeOpen(devicePath_, info)) {
      ::close(pathFd);
      return refuse(std::move(*why));
    }

    // The lock file comes first: a program that honours only lock files must not get in between.
    if (auto why = guard_->claim(devicePath_, outcome_.notes)) {
      ::close(pathFd);
      return refuse(std::move(*why));
    }
  }

  const std::string reopen = "/proc/self/fd/" + std::to_string(pathFd);
  int fd = ::open(reopen.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  // Reopened through /proc, the descriptor is the file the O_PATH one names: the one checked.
  bool byName = false;
  if (fd < 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
    // Without /proc the name is opened again and checked to be the same device afterwards.
    fd = ::open(devicePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    byName = true;
  }
  int openError = errno;
  ::close(pathFd);
  if (fd < 0) return refuse(openFailure(openError, info));
  struct stat opened = info;
  if (byName &&
      (::fstat(fd, &opened) != 0 || opened.st_rdev != info.st_rdev || !S_ISCHR(opened.st_mode))) {
    return refuseOpened(fd, refusal(PortState::failed, "the device changed while it was opened"));
  }

  if (auto why = guard_->afterOpen(devicePath_, fd, opened, outcome_.notes)) {
    return refuseOpened(fd, std::move(*why));
  }
  // The settings the first open of a hold found are the ones every close since put back.
  termios saved{};
  if (known) {
    saved = checked_->saved;
  } else if (::tcgetattr(fd, &saved) != 0) {
    return refuseOpened(fd, refusal(PortState::notTerminal));
  }
  std::optional<termios> wanted = lineTermios(saved, settings);
  if (!wanted || setTermiosNow(fd, *wanted, known) != 0) {
    setTermiosNow(fd, saved, true);
    return refuseOpened(fd, refusal(PortState::unsupported));
  }

  fd_ = fd;
  saved_ = saved;
  registerDeviceRestore(fd_, saved_);
  gone_ = false;
  exclusiveIsOurs_ = ::ioctl(fd_, TIOCEXCL) == 0;
  // Only what arrives while the port is open is ever read: what a modem said after the last
  // close (a late BUSY) belongs to no command of ours.
  ::tcflush(fd_, TCIFLUSH);
  if (known) {
    // What the device refused at the first open of the hold it refuses again.
    savedClosingWait_.reset();
    if (!checked_->closingWaitRefused) stopClosingWait();
    if (checked_->hasModemLines) {
      takeOutputLinesAtOpen();
    } else {
      hasModemLines_ = false;
      lines_ = {};
    }
    return true;
  }
  stopClosingWait();
  takeOutputLinesAtOpen();
  if (holding_ && !gone_) {
    checked_ =
        Checked{info.st_dev, info.st_ino, info.st_rdev, saved, !savedClosingWait_, hasModemLines_};
  }
  return true;
}

void TermiosLine::close() {
  if (fd_ < 0) return;
  // Unsent output is dropped so that neither the restore nor the close waits for it to drain
  // (a stalled handshake would otherwise hold the close for the driver's closing wait).
  ::tcflush(fd_, TCOFLUSH);
  forgetDeviceRestore();
  setTermiosNow(fd_, saved_, true);  // what the device had
  restoreClosingWait();
  if (exclusiveIsOurs_) ::ioctl(fd_, TIOCNXCL);
  exclusiveIsOurs_ = false;
  ::close(fd_);  // gives up our flock with it
  fd_ = -1;
  if (gone_) checked_.reset();
  gone_ = false;
  // Held between opens, the lock file stays for the next open of the same device.
  if (!checked_) guard_->release(devicePath_);
}

std::size_t TermiosLine::read(std::span<std::uint8_t> into) {
  if (fd_ < 0 || gone_ || into.empty()) return 0;
  ssize_t got = ::read(fd_, into.data(), into.size());
  if (got > 0) return static_cast<std::size_t>(got);
  if (got < 0 && !isTransient(errno)) {
    markGone(errno);
  } else if (hungUp()) {
    // With VMIN = 0 an empty line and a hung-up one both read 0 bytes; only poll tells them
    // apart. A hung-up descriptor polls readable forever, so it must leave the waiters' set.
    markGone(0);
  }
  return 0;
}

bool TermiosLine::hungUp() const {
  pollfd entry{fd_, POLLIN, 0};
  return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::size_t TermiosLine::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0 || gone_ || bytes.empty()) return 0;
  ssize_t taken = ::write(fd_, bytes.data(), bytes.size());
  if (taken >= 0) return static_cast<std::size_t>(taken);
  if (!isTransient(errno)) markGone(errno);
  return 0;
}

void TermiosLine::takeOutputLinesAtOpen() {
  hasModemLines_ = true;
  lines_ = {};
  if (auto bits = readModemBits()) lines_ = outputLinesOf(*bits);
}

std::optional<int> TermiosLine::readModemBits() {
  int bits = 0;
  if (::ioctl(fd_, TIOCMGET, &bits) == 0) return bits;
  noteLineError(errno);
  return std::nullopt;
}

void TermiosLine::noteLineError(int error) {
  // A pseudo-terminal has no modem-control lines and says so; anything else means the device
  // stopped answering.
  if (error == ENOTTY || error == EINVAL) {
    hasModemLines_ = false;
  } else {
    markGone(error);
  }
}

ModemLines TermiosLine::outputLines() {
  if (fd_ < 0 || gone_ || !hasModemLines_) return lines_;
  auto bits = readModemBits();
  return bits ? outputLinesOf(*bits) : lines_;
}

void TermiosLine::setOutputLines(ModemLines lines) {
  if (fd_ < 0) return;
  lines_ = lines;
  if (gone_ || !hasModemLines_) return;
  int raise = (lines.dtr ? TIOCM_DTR : 0) | (lines.rts ? TIOCM_RTS : 0);
  int drop = (TIOCM_DTR | TIOCM_RTS) & ~raise;
  if (raise != 0 && ::ioctl(fd_, TIOCMBIS, &raise) != 0) {
    noteLineError(errno);
    return;
  }
  if (drop != 0 && ::ioctl(fd_, TIOCMBIC, &drop) != 0) noteLineError(errno);
}

bool TermiosLine::carrierDetect() {
  if (fd_ < 0 || gone_ || !hasModemLines_) return true;
  auto bits = readModemBits();
  return !bits || (*bits & TIOCM_CD) != 0;
}

void TermiosLine::markGone(int error) {
  if (!gone_) {
    PortOutcome why =
        refusal(PortState::vanished, error == 0 ? "it hung up" : std::strerror(error));
    why.notes = outcome_.notes;
    outcome_ = std::move(why);
  }
  gone_ = true;
}

std::optional<ModemInputs> TermiosLine::inputLines() {
  if (fd_ < 0 || gone_ || !hasModemLines_) return std::nullopt;
  auto bits = readModemBits();
  if (!bits) return std::nullopt;
  return ModemInputs{(*bits & TIOCM_CD) != 0, (*bits & TIOCM_DSR) != 0, (*bits & TIOCM_CTS) != 0,
                     (*bits & TIOCM_RI) != 0};
}

void TermiosLine::stopClosingWait() {
  // Where the driver has a closing wait, the last close would sit out stalled output for up to
  // its length (30 s by default). Drivers without one, pseudo-terminals among them, refuse.
  savedClosingWait_.reset();
  serial_struct info{};
  if (::ioctl(fd_, TIOCGSERIAL, &info) != 0) return;
  unsigned short old = info.closing_wait;
  info.closing_wait = ASYNC_CLOSING_WAIT_NONE;
  if (::ioctl(fd_, TIOCSSERIAL, &info) == 0) savedClosingWait_ = old;
}

void TermiosLine::restoreClosingWait() {
  if (!savedClosingWait_) return;
  serial_struct info{};
  if (::ioctl(fd_, TIOCGSERIAL, &info) == 0) {
    info.closing_wait = *savedClosingWait_;
    ::ioctl(fd_, TIOCSSERIAL, &info);
  }
  savedClosingWait_.reset();
}

}  // namespace modemcheck
