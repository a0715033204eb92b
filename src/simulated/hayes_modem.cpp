/*
 * Puts the modem engine behind the serial-line interface. Calls that act on the engine first let
 * it live through the time since the last one, so that older events are settled before a new byte
 * or line change counts.
 */
#include "simulated/hayes_modem.h"

#include <utility>

namespace modemcheck {

HayesModem::HayesModem(Clock& clock, ModemProfile profile)
    : clock_(clock), engine_(std::move(profile)), present_(engine_.profile().present) {}

bool HayesModem::open(const LineSettings& settings) {
  if (!present_) return false;
  catchUp();
  // Set after catching up, so bytes heard before the open are still answered at the old speed.
  if (settings.baud > 0) engine_.setLineSpeed(settings.baud);
  // Whatever the modem sent while nobody listened never reached this port.
  engine_.discardOutput();
  open_ = true;
  return true;
}

void HayesModem::close() {
  catchUp();
  engine_.dropInputAfter(clock_.monotonicNow());
  open_ = false;
}

std::size_t HayesModem::read(std::span<std::uint8_t> into) {
  if (!open_) return 0;
  catchUp();
  return engine_.takeOutput(into, clock_.monotonicNow());
}

std::size_t HayesModem::write(std::span<const std::uint8_t> bytes) {
  if (!open_) return 0;
  catchUp();
  engine_.receive(bytes, clock_.monotonicNow());
  return bytes.size();
}

void HayesModem::setOutputLines(ModemLines lines) {
  if (!open_) return;
  catchUp();
  lines_ = lines;
  // Only DTR reaches the engine; RTS is just remembered.
  engine_.setDtr(lines.dtr, clock_.monotonicNow());
}

bool HayesModem::carrierDetect() {
  catchUp();
  return engine_.carrierDetect();
}

double HayesModem::nextEventTime() const {
  if (!open_) return kNoDeadline;
  catchUp();
  return engine_.nextEvent(clock_.monotonicNow());
}

}  // namespace modemcheck
