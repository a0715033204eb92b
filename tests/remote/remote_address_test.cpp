#include "serial/rfc2217/remote_address.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

namespace modemcheck::rfc2217 {
namespace {

TEST(RemoteAddress, OnlyTheSchemeMakesAPathAnAddress) {
  EXPECT_TRUE(isRemoteAddress("rfc2217://host:1"));
  EXPECT_TRUE(isRemoteAddress("RFC2217://host:1"));
  EXPECT_FALSE(isRemoteAddress("/dev/ttyS1"));
  EXPECT_FALSE(isRemoteAddress("rfc2217:/host:1"));
  // Anything ahead of the scheme makes it a path, so a file whose name looks like an address can
  // still be named with "./".
  EXPECT_FALSE(isRemoteAddress("./rfc2217://host:1"));
}

TEST(RemoteAddress, TakesNamesIpv4AndBracketedIpv6) {
  struct Case {
    const char* given;
    std::string host;
    std::uint16_t port;
    // True for a host given in brackets. The host is kept without them, and text() puts them back
    // so that the port's colon stays distinct.
    bool ipv6;
    std::string shown;
  };
  const std::vector<Case> cases{
      {"rfc2217://ts1.example.net:7002", "ts1.example.net", 7002, false, "ts1.example.net:7002"},
      {"rfc2217://127.0.0.1:2217", "127.0.0.1", 2217, false, "127.0.0.1:2217"},
      {"rfc2217://[::1]:1", "::1", 1, true, "[::1]:1"},
      {"rfc2217://[fe80::1%eth0]:65535", "fe80::1%eth0", 65535, true, "[fe80::1%eth0]:65535"},
      {"RFC2217://Modem-Rack:23", "Modem-Rack", 23, false, "Modem-Rack:23"},
  };
  for (const Case& c : cases) {
    auto parsed = parseRemoteAddress(c.given);
    const auto* address = std::get_if<RemoteAddress>(&parsed);
    ASSERT_NE(address, nullptr) << c.given << ": " << std::get<std::string>(parsed);
    EXPECT_EQ(address->host, c.host) << c.given;
    EXPECT_EQ(address->port, c.port) << c.given;
    EXPECT_EQ(address->numericIpv6, c.ipv6) << c.given;
    EXPECT_EQ(address->text(), c.shown) << c.given;
  }
}

TEST(RemoteAddress, SaysWhatIsWrongWithABadOne) {
  struct Case {
    const char* given;
    std::string why;
  };
  // The port is bounded on both sides: 1 and 65535 pass above, 0 and 65536 fail here, and a sign
  // or a letter is no part of a number. In "::1:7000" nothing tells the port's colon from those of
  // the address, hence the demand for brackets.
  const std::vector<Case> cases{
      {"rfc2217://host", "no port after the host"},
      {"rfc2217://host:", "no port after the host"},
      {"rfc2217://:7000", "no host before the port"},
      {"rfc2217://host:0", "the port must be a number from 1 to 65535"},
      {"rfc2217://host:65536", "the port must be a number from 1 to 65535"},
      {"rfc2217://host:7x", "the port must be a number from 1 to 65535"},
      {"rfc2217://host:+7", "the port must be a number from 1 to 65535"},
      {"rfc2217://::1:7000", "an IPv6 address goes in brackets: [ADDRESS]:PORT"},
      {"rfc2217://[::1:7000", "an IPv6 address without its ']'"},
      {"rfc2217://[host]:7000", "not an IPv6 address in the brackets"},
      {"rfc2217://[::1]7000", "no port after the host"},
      {"rfc2217://host:7000/path", "nothing may follow the port"},
      {"rfc2217://host:7000?logging=debug", "nothing may follow the port"},
      {"rfc2217://user@host:7000", "a user name has no place in the address"},
      {"rfc2217://a b:7000", "not a host name or address"},
      {"rfc2217://\x1b[2J:7000", "not a host name or address"},
  };
  for (const Case& c : cases) {
    auto parsed = parseRemoteAddress(c.given);
    const auto* why = std::get_if<std::string>(&parsed);
    ASSERT_NE(why, nullptr) << c.given;
    // The whole text is compared, so rewording a reason means changing this table too.
    EXPECT_EQ(*why, c.why) << c.given;
  }
}

}  // namespace
}  // namespace modemcheck::rfc2217
