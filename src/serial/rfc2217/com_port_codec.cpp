/*
 * Builds the client's COM-PORT-OPTION messages and takes the server's apart, as plain bytes
 * without Telnet framing or escaping. The builders share one helper that puts the command code
 * before its value; serverMessage removes the code and its offset again, and baudRateOf decodes
 * the one four-byte value.
 */
#include "serial/rfc2217/com_port_codec.h"

namespace modemcheck::rfc2217 {
namespace {

Message message(Command command, std::initializer_list<std::uint8_t> value = {}) {
  Message body;
  body.reserve(1 + value.size());
  body.push_back(static_cast<std::uint8_t>(command));
  for (std::uint8_t byte : value) body.push_back(byte);
  return body;
}

constexpr std::uint8_t kOneStopBit = 1;

}  // namespace

// 115200 is 0x0001C200 and goes out as 00 01 C2 00; each cast keeps the low eight bits of its
// shift.
Message setBaudRate(std::uint32_t baud) {
  // Network byte order.
  return message(Command::setBaudRate,
                 {static_cast<std::uint8_t>(baud >> 24), static_cast<std::uint8_t>(baud >> 16),
                  static_cast<std::uint8_t>(baud >> 8), static_cast<std::uint8_t>(baud)});
}

Message setDataSize(int bits) {
  return message(Command::setDataSize, {static_cast<std::uint8_t>(bits)});
}

std::optional<std::uint8_t> parityCode(int parity) {
  switch (parity) {
    case 0:
      return 1;
    case 1:
      return 2;
    case 2:
      return 3;
    default:
      return std::nullopt;
  }
}

Message setParity(int parity) {
  // A parity without a code goes out as 1, none, so a caller that must refuse it has to ask
  // parityCode first.
  return message(Command::setParity, {parityCode(parity).value_or(1)});
}

Message setOneStopBit() {
  return message(Command::setStopSize, {kOneStopBit});
}

Message setControl(Control value) {
  return message(Command::setControl, {static_cast<std::uint8_t>(value)});
}

Message setModemStateMask(std::uint8_t mask) {
  return message(Command::setModemStateMask, {mask});
}

Message purgeData(Purge which) {
  return message(Command::purgeData, {static_cast<std::uint8_t>(which)});
}

Message askModemState() {
  return message(Command::notifyModemState);
}

Control flowControlFor(int handshake) {
  switch (handshake) {
    case 1:
      return Control::xonXoffFlowControl;
    case 2:
    case 3:
      return Control::hardwareFlowControl;
    default:
      return Control::noFlowControl;
  }
}

std::optional<ServerMessage> serverMessage(std::span<const std::uint8_t> body) {
  if (body.empty()) return std::nullopt;
  const std::uint8_t code = body[0];
  // Codes 100 to 112 pass: 101 becomes setBaudRate, while a client's own 1 is turned away.
  if (code < kServerOffset || code > kServerOffset + static_cast<std::uint8_t>(Command::purgeData))
    return std::nullopt;
  // The value is a view into body, not a copy, and lasts no longer than the caller's bytes.
  return ServerMessage{static_cast<Command>(code - kServerOffset), body.subspan(1)};
}

std::optional<std::uint32_t> baudRateOf(std::span<const std::uint8_t> value) {
  if (value.size() != 4) return std::nullopt;
  // Each byte is widened before its shift, as a promoted int would run into its sign bit from 0x80
  // << 24 on.
  return (std::uint32_t{value[0]} << 24) | (std::uint32_t{value[1]} << 16) |
         (std::uint32_t{value[2]} << 8) | std::uint32_t{value[3]};
}

}  // namespace modemcheck::rfc2217
