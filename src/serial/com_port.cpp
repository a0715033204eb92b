/*
 * Converts between a ComPort and its name, which must be upper case and exactly four characters
 * long.
 */
#include "serial/com_port.h"

namespace modemcheck {

std::string portName(ComPort port) {
  return "COM" + std::to_string(port.number());
}

std::optional<ComPort> portNamed(std::string_view name) {
  if (name.size() != 4 || !name.starts_with("COM") || name[3] < '0' || name[3] > '9') {
    return std::nullopt;
  }
  // COM0 and COM5 to COM9 get this far; fromNumber turns them into nothing.
  return ComPort::fromNumber(name[3] - '0');
}

}  // namespace modemcheck
