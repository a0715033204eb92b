/*
 * Produces the key text that choosePort parses, from a key press or from the recorded speeds.
 */
#include "app/port_choice.h"

namespace modemcheck {

std::string KeyedPortChoice::portKey(const std::array<std::int16_t, 10>&, InputClock& console) {
  return console.waitForKey();
}

std::string AutomaticPortChoice::portKey(const std::array<std::int16_t, 10>& bestBaud,
                                         InputClock&) {
  // Stays 0 when no port qualifies; bestBaud[0] is 0 too, so the first port with a speed beats it.
  int chosen = 0;
  if (port_) {
    if (*port_ >= 1 && *port_ <= 4 && bestBaud[static_cast<std::size_t>(*port_)] != 0) {
      chosen = *port_;
    }
  } else {
    for (int port = 1; port <= 4; ++port) {
      if (bestBaud[static_cast<std::size_t>(port)] > bestBaud[static_cast<std::size_t>(chosen)]) {
        chosen = port;
      }
    }
  }
  return std::to_string(chosen);
}

}  // namespace modemcheck
