/*
 * Turns arbitrary bytes into a quoted printable token and back. quoteBytes picks a short escape,
 * the byte itself or two hex digits; unquoteBytes undoes these one at a time and gives up at the
 * first thing it cannot read, so a caller gets all the bytes or none.
 */
#include "trace/quoted_text.h"

namespace modemcheck {
namespace {

constexpr char kHex[] = "0123456789abcdef";

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string quoteBytes(std::string_view bytes) {
  std::string quoted = "\"";
  for (char c : bytes) {
    // Unsigned, so that bytes from 0x80 up give table indexes of 0 to 15 below, where a negative
    // char would not.
    auto byte = static_cast<unsigned char>(c);
    switch (byte) {
      case '\r':
        quoted += "\\r";
        break;
      case '\n':
        quoted += "\\n";
        break;
      case '\t':
        quoted += "\\t";
        break;
      case '"':
        quoted += "\\\"";
        break;
      case '\\':
        quoted += "\\\\";
        break;
      default:
        if (byte >= 0x20 && byte < 0x7f) {
          quoted += c;
        } else {
          quoted += "\\x";
          // High half first: byte 0x1b becomes \x1b.
          quoted += kHex[byte >> 4];
          quoted += kHex[byte & 0xf];
        }
    }
  }
  quoted += '"';
  return quoted;
}

std::optional<std::string> unquoteBytes(std::string_view quoted) {
  if (quoted.size() < 2 || quoted.front() != '"' || quoted.back() != '"') return std::nullopt;
  const std::string_view inside = quoted.substr(1, quoted.size() - 2);
  std::string bytes;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    auto byte = static_cast<unsigned char>(inside[i]);
    // A quote not reached through a backslash would have ended the token earlier, so it is refused
    // here.
    if (byte < 0x20 || byte >= 0x7f || byte == '"') return std::nullopt;
    if (byte != '\\') {
      bytes += static_cast<char>(byte);
      continue;
    }
    if (++i >= inside.size()) return std::nullopt;
    switch (inside[i]) {
      case 'r':
        bytes += '\r';
        break;
      case 'n':
        bytes += '\n';
        break;
      case 't':
        bytes += '\t';
        break;
      case '"':
        bytes += '"';
        break;
      case '\\':
        bytes += '\\';
        break;
      case 'x': {
        // `i` is at the x, and both digits must lie inside: for \x4, `i` is 1 and the size 3, so 3
        // >= 3 refuses it.
        if (i + 2 >= inside.size()) return std::nullopt;
        int high = hexValue(inside[i + 1]);
        int low = hexValue(inside[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return bytes;
}

}  // namespace modemcheck
