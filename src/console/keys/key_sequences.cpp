#include "console/keys/key_sequences.h"

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace modemcheck {

std::string scanCodeKey(std::uint8_t code) {
  return std::string{'\0', static_cast<char>(code)};
}

std::string unknownKey() {
  return scanCodeKey(kUnknownKeyCode);
}

std::string characterKey(char c) {
  return std::string(1, c);
}

namespace {

// The keys that sequences name, with the PC codes they give alone and with each modifier. A code
// of 0 means the PC keyboard has no such combination.
struct KeyCodes {
  std::uint8_t plain, shift, ctrl, alt;
};

// The grey cursor and editing keys give the same code with Shift as without.
constexpr KeyCodes kUp{72, 72, 141, 152};
constexpr KeyCodes kDown{80, 80, 145, 160};
constexpr KeyCodes kRight{77, 77, 116, 157};
constexpr KeyCodes kLeft{75, 75, 115, 155};
constexpr KeyCodes kHome{71, 71, 119, 151};
constexpr KeyCodes kEnd{79, 79, 117, 159};
constexpr KeyCodes kPageUp{73, 73, 132, 153};
constexpr KeyCodes kPageDown{81, 81, 118, 161};
constexpr KeyCodes kInsert{82, 82, 146, 162};
constexpr KeyCodes kDeleteKey{83, 83, 147, 163};
constexpr KeyCodes kCenter{76, 76, 143, 0};
constexpr KeyCodes kBackTab{15, 15, 0, 0};

constexpr KeyCodes functionKey(int number) {
  if (number <= 10) {
    auto offset = static_cast<std::uint8_t>(number - 1);
    return {static_cast<std::uint8_t>(59 + offset), static_cast<std::uint8_t>(84 + offset),
            static_cast<std::uint8_t>(94 + offset), static_cast<std::uint8_t>(104 + offset)};
  }
  return number == 11 ? KeyCodes{133, 135, 137, 139} : KeyCodes{134, 136, 138, 140};
}

// A terminal's modifier parameter is 1 plus a bit set: 1 Shift, 2 Alt, 4 Ctrl. Meta (8) and
// beyond have no PC equivalent. When several are held, Alt wins over Ctrl, Ctrl over Shift.
std::string withModifier(const KeyCodes& codes, int modifier) {
  if (modifier < 1 || modifier > 8) return unknownKey();
  int bits = modifier - 1;
  std::uint8_t code = codes.plain;
  if (bits & 2) {
    code = codes.alt;
  } else if (bits & 4) {
    code = codes.ctrl;
  } else if (bits & 1) {
    code = codes.shift;
  }
  return code == 0 ? unknownKey() : scanCodeKey(code);
}

// Parameters of a sequence: numbers separated by ';', each possibly empty (0). Nothing when the
// body holds anything else (private markers, intermediates, sub-parameters).
std::optional<std::vector<int>> parseParameters(std::string_view body) {
  std::vector<int> values{0};
  for (char c : body) {
    if (c == ';') {
      values.push_back(0);
    } else if (c >= '0' && c <= '9') {
      if (values.back() > 9999) return std::nullopt;
      values.back() = values.back() * 10 + (c - '0');
    } else {
      return std::nullopt;
    }
  }
  if (body.empty()) values.clear();
  return values;
}

const KeyCodes* letterFinalKey(char final) {
  switch (final) {
    case 'A':
      return &kUp;
    case 'B':
      return &kDown;
    case 'C':
      return &kRight;
    case 'D':
      return &kLeft;
    case 'H':
      return &kHome;
    case 'F':
      return &kEnd;
    case 'E':
    case 'G':
      return &kCenter;
    default:
      return nullptr;
  }
}

std::optional<KeyCodes> pfKey(char final) {
  if (final >= 'P' && final <= 'S') return functionKey(final - 'P' + 1);
  return std::nullopt;
}

std::optional<KeyCodes> tildeKey(int number) {
  switch (number) {
    case 1:
    case 7:
      return kHome;
    case 2:
      return kInsert;
    case 3:
      return kDeleteKey;
    case 4:
    case 8:
      return kEnd;
    case 5:
      return kPageUp;
    case 6:
      return kPageDown;
    case 23:
      return functionKey(11);
    case 24:
      return functionKey(12);
    default:
      break;
  }
  if (number >= 11 && number <= 15) return functionKey(number - 10);
  if (number >= 17 && number <= 21) return functionKey(number - 11);
  return std::nullopt;
}

// The modifier of a letter-final sequence: none, "1", or "1;m" (an empty first number counts as
// 1). Single-shift sequences also come as "m" alone.
std::optional<int> letterModifier(const std::vector<int>& params, bool allowBareModifier) {
  if (params.empty()) return 1;
  if (params.size() == 1) {
    if (params[0] <= 1) return 1;
    if (allowBareModifier) return params[0];
    return std::nullopt;
  }
  if (params.size() == 2 && params[0] <= 1) return params[1] == 0 ? 1 : params[1];
  return std::nullopt;
}

}  // namespace

std::string csiKey(std::string_view body, char final) {
  auto params = parseParameters(body);
  if (!params) return unknownKey();
  if (final == '~') {
    if (params->empty() || params->size() > 2) return unknownKey();
    auto key = tildeKey((*params)[0]);
    int modifier = params->size() == 2 && (*params)[1] != 0 ? (*params)[1] : 1;
    return key ? withModifier(*key, modifier) : unknownKey();
  }
  auto modifier = letterModifier(*params, false);
  if (!modifier) return unknownKey();
  if (const KeyCodes* key = letterFinalKey(final)) return withModifier(*key, *modifier);
  if (auto key = pfKey(final)) return withModifier(*key, *modifier);
  if (final == 'Z') return withModifier(kBackTab, *modifier);
  return unknownKey();
}

namespace {

// The numeric keypad in application mode: its keys still give their characters.
std::optional<char> keypadCharacter(char final) {
  if (final >= 'p' && final <= 'y') return static_cast<char>('0' + (final - 'p'));
  constexpr std::string_view kFinals = "jklmnoXM";
  constexpr std::string_view kCharacters = "*+,-./=\r";
  auto at = kFinals.find(final);
  if (at == std::string_view::npos) return std::nullopt;
  return kCharacters[at];
}

}  // namespace

std::string ss3Key(std::string_view body, char final) {
  auto params = parseParameters(body);
  if (!params) return unknownKey();
  if (params->empty()) {
    if (auto c = keypadCharacter(final)) return characterKey(*c);
  }
  auto modifier = letterModifier(*params, true);
  if (!modifier) return unknownKey();
  if (const KeyCodes* key = letterFinalKey(final)) return withModifier(*key, *modifier);
  if (auto key = pfKey(final)) return withModifier(*key, *modifier);
  return unknownKey();
}

// The Linux console's ESC [ [ A .. ESC [ [ E.
std::string linuxFunctionKey(char final) {
  if (final >= 'A' && final <= 'E') return scanCodeKey(functionKey(final - 'A' + 1).plain);
  return unknownKey();
}

// The PC code of Alt with the key whose character is `c`; 0 when there is none. Small and capital
// letters give the same code.
std::uint8_t altCode(std::uint8_t c) {
  // Scan codes of the letter keys, A to Z.
  constexpr std::array<std::uint8_t, 26> kLetters{30, 48, 46, 32, 18, 33, 34, 35, 23,
                                                  36, 37, 38, 50, 49, 24, 25, 16, 19,
                                                  31, 20, 22, 47, 17, 45, 21, 44};
  if (c >= 'a' && c <= 'z') return kLetters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'];
  if (c >= '1' && c <= '9') return static_cast<std::uint8_t>(120 + (c - '1'));
  if (c == '0') return 129;
  // The enhanced keyboard's Alt with Enter, Backspace (as DEL or BS) and Tab.
  if (c == '\r') return 28;
  if (c == 127 || c == '\b') return 14;
  if (c == '\t') return 165;
  constexpr std::string_view kPunctuation = "-=[];'`\\,./";
  constexpr std::array<std::uint8_t, 11> kPunctuationCodes{130, 131, 26, 27, 39, 40,
                                                           41,  43,  51, 52, 53};
  auto at = kPunctuation.find(static_cast<char>(c));
  return at == std::string_view::npos ? 0 : kPunctuationCodes[at];
}

}  // namespace modemcheck
