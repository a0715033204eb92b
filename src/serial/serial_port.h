#pragma once

// serial/: the serial port the check calls (this file), written once over the SerialLine seam
// (serial_line.h), and the lines behind it: termios devices, the guard that leaves devices of
// other programs and the system's terminals alone (port_guard.h) and the reason a port could not
// be used (port_outcome.h). May include
// clock/ and process/; never console/ or app/.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "clock/clock.h"
#include "serial/com_port.h"
#include "serial/port_outcome.h"
#include "serial/serial_line.h"
#include "serial/serial_observer.h"

namespace modemcheck {

// The serial port as the check sees it: one port open at a time out of COM1..COM4, a 1024-byte
// receive buffer that outlives close and open, and a carrier-watching switch.
class SerialPort {
 public:
  static constexpr std::size_t kReceiveBufferSize = 1024;

  // `lines[port]` is the device behind the port; null when the port has none.
  SerialPort(Clock& clock, PortTable<SerialLine*> lines) : clock_(clock), lines_(lines) {}
  ~SerialPort();  // an open port is closed (DTR dropped, settings put back) on every end of run

  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  void serialOpen(int port, int dataBits, int parity, long baud, int handshake);
  void serialClose();
  int serialHasData();
  int serialGetByte();
  void serialPutText(std::string_view text);
  void serialSetDtr(int flag);
  void serialWatchCarrier(int flag);
  int serialCarrierLost();
  // The open port answered as a modem: what keeps other programs off it stays for the run.
  void serialKeepForRun();
  // `port` is about to be opened and closed several times in a row (flag 1) or is done with
  // that (flag 0): in between, its claim on the device (the lock file) stays, and a later open
  // checks only that it has the same device (SerialLine::holdBetweenOpens).
  void serialHoldPort(int port, int flag);

  // What should end a wait for received bytes early.
  WakeSource wakeSource();

  // Whether the last serialOpen opened its port.
  bool lastOpenSucceeded() const { return open_ != nullptr; }

  void setObserver(SerialObserver* observer) { observer_ = observer; }
  // Bytes received and not yet taken by serialGetByte.
  std::size_t bufferedBytes() const { return count_; }

  // What became of `port` during the run, for the reasons shown after it: the first reason it
  // could not be used (refused, or vanished while open), else that it was opened (with the
  // line's notes). Empty for a port the run never tried to open.
  std::optional<PortOutcome> portOutcome(ComPort port) const;
  PortTable<std::optional<PortOutcome>> portOutcomes() const;

 private:
  static PortOutcome outcomeOfOpen(const SerialLine* line, bool opened);
  void noteOutcome(ComPort port, const PortOutcome& outcome);
  bool carrierBlocksData();
  void receive();
  void pushReceived(std::uint8_t byte);
  void drainOutput();

  Clock& clock_;
  PortTable<SerialLine*> lines_;
  SerialLine* open_ = nullptr;  // the line of the port that is open, if the open succeeded
  int openPort_ = 0;            // the number the last serialOpen was given, 0 before any
  long openBaud_ = 0;           // the speed it was given
  // When what was written since the open has left at the line speed; -infinity when nothing was.
  double outputDoneAt_ = -kNoDeadline;
  ModemLines foundAtOpen_;
  std::optional<bool> lastDtr_;
  bool dtrDroppedSinceOpen_ = false;
  bool watchCarrier_ = true;
  SerialObserver* observer_ = nullptr;

  PortTable<std::optional<PortOutcome>> outcomes_;

  std::array<std::uint8_t, kReceiveBufferSize> buffer_{};
  std::size_t head_ = 0;  // oldest byte
  std::size_t count_ = 0;
};

}  // namespace modemcheck
