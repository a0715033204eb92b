#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "serial/serial_line.h"

namespace modemcheck {

// A device that delivers bytes at set moments and records what is sent to it: the finest tool
// for checking how the response reader treats each pattern of arrival.
class ScriptedLine : public SerialLine {
 public:
  explicit ScriptedLine(Clock& clock) : clock_(clock) {}

  // Each byte of `bytes` becomes readable at `at`, then one every `spacing` seconds.
  void arrive(double at, std::string_view bytes, double spacing = 0.0);
  void setCarrier(bool present) { carrier_ = present; }
  void refuseOpen(bool refuse) { refuseOpen_ = refuse; }

  bool open(const LineSettings& settings) override;
  void close() override { open_ = false; }
  bool isOpen() const override { return open_; }
  std::size_t read(std::span<std::uint8_t> into) override;
  std::size_t write(std::span<const std::uint8_t> bytes) override;
  ModemLines outputLines() override { return lines_; }
  void setOutputLines(ModemLines lines) override { lines_ = lines; }
  bool carrierDetect() override { return carrier_; }
  WakeSource wakeSource() const override { return {.nextEvent = nextEventTime()}; }
  double nextEventTime() const;

  const std::string& sent() const { return sent_; }
  const LineSettings& settings() const { return settings_; }
  std::size_t unread() const { return pending_.size(); }

 private:
  struct Arrival {
    double at;
    std::uint8_t byte;
  };
  Clock& clock_;
  std::deque<Arrival> pending_;
  std::string sent_;
  LineSettings settings_;
  ModemLines lines_;
  bool carrier_ = true;
  bool refuseOpen_ = false;
  bool open_ = false;
};

}  // namespace modemcheck
