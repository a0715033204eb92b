#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace modemcheck::rfc2217 {

// The Telnet option that carries serial-port control (COM-PORT-OPTION).
inline constexpr std::uint8_t kComPortOption = 44;

// What a client asks; the server answers each with the same code plus kServerOffset.
enum class Command : std::uint8_t {
  signature = 0,
  setBaudRate = 1,
  setDataSize = 2,
  setParity = 3,
  setStopSize = 4,
  setControl = 5,
  notifyLineState = 6,
  notifyModemState = 7,
  flowControlSuspend = 8,
  flowControlResume = 9,
  setLineStateMask = 10,
  setModemStateMask = 11,
  purgeData = 12,
};
inline constexpr std::uint8_t kServerOffset = 100;

enum class Control : std::uint8_t {
  noFlowControl = 1,
  xonXoffFlowControl = 2,
  hardwareFlowControl = 3,
  dtrOn = 8,
  dtrOff = 9,
  rtsOn = 11,
  rtsOff = 12,
};

// Which of the server's buffers to empty: what the device received and the server has not yet
// passed on, what the server has not yet sent to the device, or both.
enum class Purge : std::uint8_t { received = 1, unsent = 2, both = 3 };

// Modem-state bits of NOTIFY-MODEMSTATE and SET-MODEMSTATE-MASK.
inline constexpr std::uint8_t kCarrierDetect = 0x80;
inline constexpr std::uint8_t kCarrierDetectChanged = 0x08;

// The body of one client subnegotiation, after the option byte: the command, then its value.
using Message = std::vector<std::uint8_t>;

Message setBaudRate(std::uint32_t baud);
// Parity as the serial line names it: 0 none, 1 odd, 2 even.
Message setDataSize(int bits);
Message setParity(int parity);
Message setOneStopBit();
Message setControl(Control value);
Message setModemStateMask(std::uint8_t mask);
Message purgeData(Purge which);
// An empty NOTIFY-MODEMSTATE from the client asks for the state now.
Message askModemState();

// The flow control SET-CONTROL asks for, from the serial line's handshake (0 none, 1 XON/XOFF,
// 2 CTS, 3 both: the protocol has no "both", so hardware, which a modem line always has).
Control flowControlFor(int handshake);

// The value of SET-PARITY for the serial line's parity; empty for one the line has not.
std::optional<std::uint8_t> parityCode(int parity);

// One answer or notification of the server.
struct ServerMessage {
  Command command;
  std::span<const std::uint8_t> value;  // what follows the command code, unescaped
};

// Empty when `body` (a subnegotiation of kComPortOption, after the option byte) is not from a
// server: too short, or a code outside the server's range.
std::optional<ServerMessage> serverMessage(std::span<const std::uint8_t> body);

// The speed a SET-BAUDRATE answer gives; empty when its value is not four bytes.
std::optional<std::uint32_t> baudRateOf(std::span<const std::uint8_t> value);

}  // namespace modemcheck::rfc2217
