#pragma once

#include <string_view>

#include "serial/port_outcome.h"

namespace modemcheck {

// Sees every port operation as the check makes it; tests keep a transcript with it.
class SerialObserver {
 public:
  virtual ~SerialObserver() = default;
  virtual void onOpen(int port, long baud, bool opened) = 0;
  virtual void onClose(int port) = 0;
  virtual void onSend(int port, std::string_view text) = 0;
  virtual void onDtr(int port, bool raised) = 0;
  virtual void onWatchCarrier(int port, bool on) = 0;
  // How each open ended and why (after onOpen), and a device found gone at close.
  virtual void onOutcome(int /*port*/, const PortOutcome& /*outcome*/) {}
};

}  // namespace modemcheck
