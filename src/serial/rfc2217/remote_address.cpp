#include "serial/rfc2217/remote_address.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace modemcheck::rfc2217 {
namespace {

constexpr std::string_view kScheme = "rfc2217://";

bool hasScheme(std::string_view device) {
  // Must come first: std::equal reads as many characters from device as the scheme has, whatever
  // the length of device.
  if (device.size() < kScheme.size()) return false;
  return std::equal(kScheme.begin(), kScheme.end(), device.begin(), [](char want, char given) {
    return want == std::tolower(static_cast<unsigned char>(given));
  });
}

// Letters, digits, '-' and '.', as host names and IPv4 addresses are written.
bool isHostName(std::string_view host) {
  return std::all_of(host.begin(), host.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '.';
  });
}

// Hex digits, ':' and '.', and after a '%' a zone (an interface name).
bool isIpv6(std::string_view host) {
  // Without a '%' find returns npos and substr takes the whole host, which the size comparison
  // below relies on. "fe80::1%eth0" splits into "fe80::1" and "eth0"; "fe80::1%" fails for its
  // empty zone.
  std::string_view address = host.substr(0, host.find('%'));
  if (address.find(':') == std::string_view::npos) return false;
  bool plain = std::all_of(address.begin(), address.end(), [](char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
  });
  if (!plain) return false;
  if (address.size() == host.size()) return true;
  std::string_view zone = host.substr(address.size() + 1);
  return !zone.empty() && std::all_of(zone.begin(), zone.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-' || c == '_' || c == '.';
  });
}

}  // namespace

std::string RemoteAddress::text() const {
  std::string shown = numericIpv6 ? "[" + host + "]" : host;
  return shown + ":" + std::to_string(port);
}

bool isRemoteAddress(std::string_view device) {
  return hasScheme(device);
}

std::variant<RemoteAddress, std::string> parseRemoteAddress(std::string_view device) {
  if (!hasScheme(device)) return std::string("not an rfc2217:// address");
  std::string_view rest = device.substr(kScheme.size());
  // Tested before the split, or "host:2000/x" would be reported as a bad port number.
  if (rest.find_first_of("/?#") != std::string_view::npos)
    return std::string("nothing may follow the port");
  if (rest.find('@') != std::string_view::npos)
    return std::string("a user name has no place in the address");

  RemoteAddress address;
  std::string_view portText;
  if (rest.starts_with('[')) {
    std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::string("an IPv6 address without its ']'");
    std::string_view host = rest.substr(1, close - 1);
    if (!isIpv6(host)) return std::string("not an IPv6 address in the brackets");
    address.host = host;
    address.numericIpv6 = true;
    std::string_view after = rest.substr(close + 1);
    if (!after.starts_with(':')) return std::string("no port after the host");
    portText = after.substr(1);
  } else {
    // The last colon splits off the port, so one left in the host means an IPv6 address without
    // brackets: "fe80::1:2000" leaves "fe80::1".
    std::size_t colon = rest.rfind(':');
    if (colon == std::string_view::npos) return std::string("no port after the host");
    std::string_view host = rest.substr(0, colon);
    if (host.find(':') != std::string_view::npos)
      return std::string("an IPv6 address goes in brackets: [ADDRESS]:PORT");
    if (host.empty()) return std::string("no host before the port");
    if (!isHostName(host)) return std::string("not a host name or address");
    address.host = host;
    portText = rest.substr(colon + 1);
  }
  if (portText.empty()) return std::string("no port after the host");
  unsigned port = 0;
  // from_chars stops at the first character that is not a digit, so end must reach the end of the
  // text to refuse "23a". A number too large for unsigned comes back as an error, not wrapped, and
  // the range check makes the cast to 16 bits lossless.
  auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (error != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535)
    return std::string("the port must be a number from 1 to 65535");
  address.port = static_cast<std::uint16_t>(port);
  return address;
}

}  // namespace modemcheck::rfc2217
