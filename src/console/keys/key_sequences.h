#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace modemcheck {

// What the bytes of one key press mean: the key texts of characters, of PC scan codes, and of the
// escape sequences of xterm, the Linux console and screen/tmux.

// The code of a sequence this keyboard does not know; "\0\0" would be Ctrl+Break.
inline constexpr std::uint8_t kUnknownKeyCode = 0xFF;

std::string scanCodeKey(std::uint8_t code);
std::string unknownKey();
std::string characterKey(char c);

// ESC [ body final, and ESC O body final.
std::string csiKey(std::string_view body, char final);
std::string ss3Key(std::string_view body, char final);
// The Linux console's ESC [ [ A .. ESC [ [ E.
std::string linuxFunctionKey(char final);
// The PC code of Alt with the key whose character is `c` (a letter, digit, unshifted punctuation,
// Enter, Backspace or Tab); 0 when there is none. Small and capital letters give the same code.
std::uint8_t altCode(std::uint8_t c);

}  // namespace modemcheck
