#pragma once

#include <sys/stat.h>
#include <termios.h>

#include <memory>
#include <optional>
#include <string>

#include "serial/port_guard.h"
#include "serial/port_outcome.h"
#include "serial/serial_line.h"

namespace modemcheck {

// A serial device of the host, driven through termios and the modem-control ioctls. The
// descriptor is non-blocking throughout, so no call here ever waits.
//
// Closing puts back the exact termios the open found, HUPCL included: where that flag is set,
// the driver drops DTR and RTS on the last close. The port above drops DTR itself before every
// normal close, so keeping the user's settings costs nothing.
//
// A device another program uses is left exactly as found: the run's PortGuard decides, before
// the open and right after it, before any setting or line changes. While open, the device
// carries our exclusive mode, our flock and our lock file, all given up at close (the lock file
// stays where the guard keeps it for the run).
class TermiosLine : public SerialLine {
 public:
  // `guard` is the run's, shared by its lines, and outlives this line.
  TermiosLine(std::string devicePath, PortGuard& guard);
  // A line with a guard of its own (tests, tools that open one device).
  explicit TermiosLine(std::string devicePath, PortUseSources sources = {});
  ~TermiosLine() override;

  TermiosLine(const TermiosLine&) = delete;
  TermiosLine& operator=(const TermiosLine&) = delete;

  // Also false when already open and when the settings ask for what termios cannot express
  // (data bits outside 5..8, an unknown parity or handshake, a non-standard speed). Input that
  // arrived before the open is dropped.
  bool open(const LineSettings& settings) override;
  void close() override;
  bool isOpen() const override { return fd_ >= 0; }

  std::size_t read(std::span<std::uint8_t> into) override;
  std::size_t write(std::span<const std::uint8_t> bytes) override;

  ModemLines outputLines() override;
  void setOutputLines(ModemLines lines) override;
  bool carrierDetect() override;
  std::optional<ModemInputs> inputLines() override;

  WakeSource wakeSource() const override { return {.fd = fd_ >= 0 && !gone_ ? fd_ : -1}; }

  // Opened (with what was noted on the way, such as a lock file that could not be made), why the
  // last open was refused, or that the device failed while open. Kept after close.
  std::optional<PortOutcome> openOutcome() const override { return outcome_; }

  // The device hung up or failed while open; it stays that way until close().
  bool deviceGone() const { return gone_; }
  // False for devices without modem-control lines, such as pseudo-terminals.
  bool hasModemLines() const { return hasModemLines_; }
  const std::string& devicePath() const { return devicePath_; }

  void keepClaimForRun() override { guard_->keepForRun(devicePath_); }
  void holdBetweenOpens(bool hold) override;

 private:
  void takeOutputLinesAtOpen();
  // The TIOCMGET bits, or nothing when the device has no modem-control lines or has gone.
  std::optional<int> readModemBits();
  void noteLineError(int error);
  void markGone(int error);
  bool refuse(PortOutcome why);
  bool refuseOpened(int fd, PortOutcome why);
  PortOutcome refusal(PortState state, std::string detail = {}) const;
  // The reason for a failed open(2), in the words of the device's state.
  PortOutcome openFailure(int error, const struct stat& info) const;
  bool hungUp() const;
  void stopClosingWait();
  void restoreClosingWait();

  // What the first open of a hold checked and read of the device, for the opens that follow.
  struct Checked {
    dev_t fileSystem = 0;
    ino_t inode = 0;
    dev_t device = 0;
    termios saved{};
    bool closingWaitRefused = false;
    bool hasModemLines = true;
  };
  bool isChecked(const struct stat& info) const;

  std::string devicePath_;
  std::unique_ptr<PortGuard> ownGuard_;
  PortGuard* guard_;
  int fd_ = -1;
  termios saved_{};
  bool gone_ = false;
  bool hasModemLines_ = false;
  ModemLines lines_;  // what was last set, or what the open found
  std::optional<unsigned short> savedClosingWait_;
  bool exclusiveIsOurs_ = false;  // only the exclusive mode we set is cleared again
  bool holding_ = false;
  std::optional<Checked> checked_;  // while holding, after an open that succeeded
  PortOutcome outcome_;
};

// The termios code for `baud` bits per second; empty for a speed that has none.
std::optional<speed_t> speedCode(long baud);

// What open() applies over `saved`: raw bytes, receiver on, modem status ignored (so nothing
// waits for carrier), VMIN = VTIME = 0, the flow control asked for and, unless the baud is 0,
// the speed and framing asked for with one stop bit. Empty when the settings cannot be expressed.
std::optional<termios> lineTermios(const termios& saved, const LineSettings& settings);

}  // namespace modemcheck
