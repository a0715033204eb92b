#pragma once

// simulated/: the Hayes modem model that ships behind --simulate and stands behind the
// scenario tests: a SerialLine whose bytes come from a modem engine on the program's clock.
// May include serial/serial_line.h and clock/.

#include <cstddef>
#include <cstdint>
#include <span>

#include "clock/clock.h"
#include "serial/serial_line.h"
#include "simulated/modem_engine.h"
#include "simulated/modem_profile.h"

namespace modemcheck {

// A Hayes modem on the far end of a serial line, as the computer sees it through its port. The
// modem is the device, not the port: its settings, its line speed and any call it is answering
// go on while the port is closed, and the next open finds them as they were.
//
// It only reads the clock, never waits on it, so it runs the same on virtual time (tests, whole
// runs) and on the real clock (--simulate); nextEventTime() tells waiters when to look again.
class HayesModem : public SerialLine {
 public:
  explicit HayesModem(Clock& clock, ModemProfile profile = {});

  // Speed 0 keeps the speed the line had. Fails only when the profile says there is no port.
  bool open(const LineSettings& settings) override;
  // What the modem sends from now until the next open is lost, and so is what the computer sent
  // that has not crossed the line yet (the port drops its unsent output at the close).
  void close() override;
  bool isOpen() const override { return open_; }
  std::size_t read(std::span<std::uint8_t> into) override;
  // Takes everything; the modem hears each byte when it has crossed the line.
  std::size_t write(std::span<const std::uint8_t> bytes) override;
  ModemLines outputLines() override { return lines_; }
  void setOutputLines(ModemLines lines) override;
  bool carrierDetect() override;
  WakeSource wakeSource() const override { return {.nextEvent = nextEventTime()}; }
  double nextEventTime() const;

  // What the computer last set on DTR and RTS, for tests to check.
  ModemLines lines() const { return lines_; }
  long lineSpeed() const { return engine_.lineSpeed(); }
  bool offHook() const {
    catchUp();
    return engine_.offHook();
  }
  bool answering() const { return engine_.answering(); }
  bool dialling() const { return engine_.dialling(); }
  const ModemSettings& settings() const { return engine_.settings(); }

 private:
  // Brings the modem up to the clock's present; every look at it starts here.
  void catchUp() const { engine_.advanceTo(clock_.monotonicNow()); }

  Clock& clock_;
  // The modem's own time runs on whether or not anyone asks, so bringing it up to date is no
  // change a caller could see: even nextEventTime() may do it.
  mutable ModemEngine engine_;
  bool present_;
  bool open_ = false;
  ModemLines lines_;
};

}  // namespace modemcheck
