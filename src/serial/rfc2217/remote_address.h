#pragma once

// serial/rfc2217/: serial ports reached over TCP with the Telnet COM-PORT-OPTION: the address
// form (this file), the option's messages, the Telnet layer, the connection and the line that
// puts them behind the serial line seam. May include clock/ and serial/serial_line.h; never
// console/ or app/.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace modemcheck::rfc2217 {

// A server as `rfc2217://HOST:PORT` names it; HOST is an IPv4 address, an IPv6 address in
// brackets or a host name, without the brackets here.
struct RemoteAddress {
  std::string host;
  std::uint16_t port = 0;
  bool numericIpv6 = false;  // given in brackets

  // The host and port as a user writes them, brackets included.
  std::string text() const;
};

// True when `device` is meant as a network address rather than a device path.
bool isRemoteAddress(std::string_view device);

// The address, or one phrase saying what is wrong with it ("no port after the host").
std::variant<RemoteAddress, std::string> parseRemoteAddress(std::string_view device);

}  // namespace modemcheck::rfc2217
