#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "console/input_clock.h"

namespace modemcheck {

// How the port to test is named once the modems are listed: the key text the check then reads
// as the port number.
class PortChoice {
 public:
  virtual ~PortChoice() = default;
  // `bestBaud` is BestBaud: the speed recorded for each port number, 0 where no modem answered.
  virtual std::string portKey(const std::array<std::int16_t, 10>& bestBaud,
                              InputClock& console) = 0;
};

// A person presses a digit key.
class KeyedPortChoice final : public PortChoice {
 public:
  std::string portKey(const std::array<std::int16_t, 10>& bestBaud, InputClock& console) override;
};

// Nobody is asked: the given port, or else the modem with the fastest speed, the lowest port
// number among equals. A given port that had no modem names no port, so nothing is tested.
class AutomaticPortChoice final : public PortChoice {
 public:
  explicit AutomaticPortChoice(std::optional<int> port = std::nullopt) : port_(port) {}
  std::string portKey(const std::array<std::int16_t, 10>& bestBaud, InputClock& console) override;

 private:
  std::optional<int> port_;
};

}  // namespace modemcheck
