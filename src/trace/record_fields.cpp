/*
 * Writes line settings and line states as words of a record and reads them back. The parsers take
 * words already split and give a value only when every field they need is valid, so a half-filled
 * one never gets out. Words are matched by position, which makes the order the writers use part of
 * the format.
 */
#include "trace/record_fields.h"

#include <array>

namespace modemcheck {
namespace {

// The index of a name is the value held in LineSettings::handshake, for writing and reading alike,
// so reordering these changes what existing logs mean.
constexpr std::array<const char*, 4> kHandshakes{"none", "xon", "cts", "both"};
// The position of a letter is the parity value: N is 0, O is 1, E is 2.
constexpr std::string_view kParities = "NOE";

}  // namespace

std::optional<PortState> stateNamed(std::string_view name) {
  constexpr PortState kStates[] = {
      PortState::opened,        PortState::available,        PortState::notMapped,
      PortState::missing,       PortState::permissionDenied, PortState::inUse,
      PortState::staleLock,     PortState::exclusive,        PortState::notTerminal,
      PortState::systemConsole, PortState::vanished,         PortState::unsupported,
      PortState::failed};
  // Compares with what stateName gives, so the spelling lives there alone; a state left out of the
  // list is never found.
  for (PortState state : kStates) {
    if (stateName(state) == name) return state;
  }
  return std::nullopt;
}

std::optional<long> parseCount(std::string_view text) {
  // At most 999999999, which fits even a 32-bit long, so the sum below cannot overflow.
  if (text.empty() || text.size() > 9) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::optional<std::string_view> valueOf(const LogToken& word, std::string_view name) {
  std::string_view text = word.text;
  // The size test comes first so that text[name.size()] exists. "dtr=" passes with an empty value,
  // while "dtrx=1" is not taken for dtr.
  if (word.quoted || text.size() <= name.size() || !text.starts_with(name) ||
      text[name.size()] != '=') {
    return std::nullopt;
  }
  // A view into the token's own text, valid only while `word` is alive and unchanged.
  return text.substr(name.size() + 1);
}

std::optional<bool> parseFlag(const LogToken& word, std::string_view name) {
  auto value = valueOf(word, name);
  if (!value || (*value != "0" && *value != "1")) return std::nullopt;
  return *value == "1";
}

std::string settingsText(const LineSettings& settings) {
  std::string baud = settings.baud == 0 ? "keep" : std::to_string(settings.baud);
  std::string framing = std::to_string(settings.dataBits);
  // A parity out of range is written as '?', which parseSettings refuses, as it does the "unknown"
  // handshake below.
  framing += settings.parity >= 0 && settings.parity <= 2
                 ? kParities[static_cast<std::size_t>(settings.parity)]
                 : '?';
  framing += '1';
  const char* handshake = settings.handshake >= 0 && settings.handshake <= 3
                              ? kHandshakes[static_cast<std::size_t>(settings.handshake)]
                              : "unknown";
  return baud + " " + framing + " handshake=" + handshake;
}

std::optional<LineSettings> parseSettings(std::span<const LogToken> words) {
  // Words after the third are left to the caller, unlike the exact counts the line states ask for.
  if (words.size() < kSettingsWords) return std::nullopt;
  LineSettings settings;
  if (words[0].quoted) return std::nullopt;
  if (words[0].text == "keep") {
    settings.baud = 0;
  } else {
    auto baud = parseCount(words[0].text);
    // Speed 0 has its own word, "keep", so a written 0 is refused.
    if (!baud || *baud == 0) return std::nullopt;
    settings.baud = *baud;
  }
  const std::string& framing = words[1].text;
  // The length is checked before the indexing. 7E1 passes and gives 7 data bits and parity 2.
  if (words[1].quoted || framing.size() != 3 || framing[0] < '5' || framing[0] > '8' ||
      framing[2] != '1') {
    return std::nullopt;
  }
  settings.dataBits = framing[0] - '0';
  std::size_t parity = kParities.find(framing[1]);
  if (parity == std::string_view::npos) return std::nullopt;
  settings.parity = static_cast<int>(parity);
  auto handshake = valueOf(words[2], "handshake");
  if (!handshake) return std::nullopt;
  for (std::size_t i = 0; i < kHandshakes.size(); ++i) {
    if (*handshake == kHandshakes[i]) {
      settings.handshake = static_cast<int>(i);
      return settings;
    }
  }
  return std::nullopt;
}

std::string outputLinesText(const ModemLines& lines) {
  return std::string("dtr=") + (lines.dtr ? "1" : "0") + " rts=" + (lines.rts ? "1" : "0");
}

std::optional<ModemLines> parseOutputLines(std::span<const LogToken> words) {
  if (words.size() != 2) return std::nullopt;
  auto dtr = parseFlag(words[0], "dtr");
  auto rts = parseFlag(words[1], "rts");
  if (!dtr || !rts) return std::nullopt;
  return ModemLines{*dtr, *rts};
}

std::string inputLinesText(const ModemInputs& inputs) {
  auto flag = [](bool on) { return on ? "1" : "0"; };
  return std::string("dcd=") + flag(inputs.dcd) + " dsr=" + flag(inputs.dsr) +
         " cts=" + flag(inputs.cts) + " ri=" + flag(inputs.ri);
}

std::optional<ModemInputs> parseInputLines(std::span<const LogToken> words) {
  // A missing, extra or swapped word refuses the whole set.
  if (words.size() != 4) return std::nullopt;
  auto dcd = parseFlag(words[0], "dcd");
  auto dsr = parseFlag(words[1], "dsr");
  auto cts = parseFlag(words[2], "cts");
  auto ri = parseFlag(words[3], "ri");
  if (!dcd || !dsr || !cts || !ri) return std::nullopt;
  return ModemInputs{*dcd, *dsr, *cts, *ri};
}

}  // namespace modemcheck
