#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clock/clock.h"
#include "simulated/hayes_modem.h"

namespace modemcheck::testing {

// Time that the test sets by hand; a wait jumps straight to its deadline.
struct FakeClock : Clock {
  double now = 0.0;
  double monotonicNow() override { return now; }
  double secondsSinceMidnight() override { return now; }
  using Clock::wait;
  void wait(double deadline, std::span<const WakeSource> sources) override {
    now = std::max(now, earliestWake(deadline, sources));
  }
};

struct Arrival {
  char byte;
  double at;
  std::size_t readTogether;  // how many bytes the read that returned this one returned
};

// A modem on an open port, and the computer's side of the line: it follows nextEventTime() the
// way the port above does, so it sees every byte at the moment it becomes readable.
class ModemRig {
 public:
  explicit ModemRig(ModemProfile profile = {}) : modem(clock, std::move(profile)) {}

  bool openAt(long baud) {
    if (!modem.open({.baud = baud})) return false;
    modem.setOutputLines({.dtr = true, .rts = true});
    return true;
  }

  void send(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    modem.write(std::span(bytes, text.size()));
  }

  // Every byte that arrives from now until nothing more is on its way or the next event lies
  // beyond `until`; the clock is left at `until` when that is finite.
  std::vector<Arrival> arrivals(double until = kNoDeadline) {
    std::vector<Arrival> got;
    for (int step = 0; step < 100000; ++step) {
      std::array<std::uint8_t, 64> buffer{};
      const std::size_t count = modem.read(buffer);
      for (std::size_t i = 0; i < count; ++i) {
        got.push_back({static_cast<char>(buffer[i]), clock.now, count});
      }
      const double next = modem.nextEventTime();
      if (next == kNoDeadline || next > until) break;
      clock.wait(next);
    }
    if (until != kNoDeadline) clock.wait(until);
    return got;
  }

  std::string collect(double until = kNoDeadline) {
    std::string text;
    for (const Arrival& arrival : arrivals(until)) text.push_back(arrival.byte);
    return text;
  }

  std::string collectFor(double seconds) { return collect(clock.now + seconds); }

  // Sends `text` and returns everything the modem answers, to its end.
  std::string exchange(std::string_view text) {
    send(text);
    return collect();
  }

  FakeClock clock;
  HayesModem modem;
};

}  // namespace modemcheck::testing
