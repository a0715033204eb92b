#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "clock/clock.h"
#include "serial/port_outcome.h"

namespace modemcheck {

struct LineSettings {
  int dataBits = 8;
  int parity = 0;     // 0 none, 1 odd, 2 even
  long baud = 0;      // bits per second; 0 keeps the speed and framing the device has
  int handshake = 0;  // 0 none, 1 XON/XOFF, 2 CTS, 3 both
};

struct ModemLines {
  bool dtr = false;
  bool rts = false;
};

// The input lines as a device reports them.
struct ModemInputs {
  bool dcd = false;
  bool dsr = false;
  bool cts = false;
  bool ri = false;
};

// One serial device: its bytes and its modem-control lines. Nothing here ever waits; the port
// above waits through the clock on wakeSource().
class SerialLine {
 public:
  virtual ~SerialLine() = default;

  // Opens the device and applies the settings. False when it cannot be opened, is not a tty, or
  // is in use by another program; nothing about the device has been changed then.
  virtual bool open(const LineSettings& settings) = 0;

  // Restores what open replaced and releases the device. Never waits for output to drain.
  virtual void close() = 0;

  virtual bool isOpen() const = 0;

  // Copies bytes that have arrived into `into`; 0 when none are waiting. A device that has gone
  // away (hang-up, EIO) reports 0 from then on and isOpen() stays true until close().
  virtual std::size_t read(std::span<std::uint8_t> into) = 0;

  // Hands as many bytes to the device as it takes now; returns how many. 0 when it takes none.
  virtual std::size_t write(std::span<const std::uint8_t> bytes) = 0;

  // The output lines as the device has them now (DTR, RTS).
  virtual ModemLines outputLines() = 0;
  virtual void setOutputLines(ModemLines lines) = 0;

  // Data Carrier Detect; true when the device has no modem-control lines.
  virtual bool carrierDetect() = 0;

  // All four input lines, for a record of the run; empty when the device has no modem-control
  // lines or does not report them.
  virtual std::optional<ModemInputs> inputLines() { return std::nullopt; }

  // What ends a wait for bytes: the device's descriptor (readable when bytes arrive; none when
  // closed or failed), and the moment something next arrives without further input, where the
  // line knows it (a simulated device).
  virtual WakeSource wakeSource() const = 0;

  // Why the last open failed, or that it succeeded and with what notes, or that the device
  // failed while open: the reason the user is shown. Empty from lines that have no reasons to
  // give (the port then only knows whether the open succeeded).
  virtual std::optional<PortOutcome> openOutcome() const { return std::nullopt; }

  // The port answered as a modem: whatever keeps other programs off the device (a lock file)
  // stays from now to the end of the run, while the device itself is opened and closed as
  // before. Lines without such a claim do nothing.
  virtual void keepClaimForRun() {}

  // The port is opened and closed several times in a row (the probe's passes of one port): while
  // held, a close keeps the claim (the lock file) and what the open checked and read of the
  // device, and the next open needs only to see that its descriptor is the same device. Let go,
  // the claim goes with the close, or at once when the line is closed. Lines without such a
  // claim do nothing.
  virtual void holdBetweenOpens(bool /*hold*/) {}
};

}  // namespace modemcheck
