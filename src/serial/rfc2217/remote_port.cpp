/*
 * Joins the address parser, a TcpTransport and an Rfc2217Line; the connection itself waits for the
 * line's open.
 */
#include "serial/rfc2217/remote_port.h"

#include <variant>

#include "serial/rfc2217/tcp_transport.h"

namespace modemcheck::rfc2217 {

std::unique_ptr<Rfc2217Line> remotePortLine(Clock& clock, std::string_view device) {
  if (!isRemoteAddress(device)) return nullptr;
  auto parsed = parseRemoteAddress(device);
  // Null when the variant holds the parser's error phrase, which is dropped here.
  auto* address = std::get_if<RemoteAddress>(&parsed);
  if (address == nullptr) return nullptr;
  return std::make_unique<Rfc2217Line>(clock, *address, std::make_unique<TcpTransport>(),
                                       std::string(device));
}

}  // namespace modemcheck::rfc2217
