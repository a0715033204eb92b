#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "serial/com_port.h"
#include "serial/port_outcome.h"
#include "serial/serial_line.h"
#include "trace/log_tokens.h"

namespace modemcheck {

// The fields of log records that both the writer and the reader know, kept in one place so the
// two cannot disagree.

// "1200 8N1 handshake=none": speed ("keep" for 0), data bits, parity letter, one stop bit, and
// the flow control. Three words.
std::string settingsText(const LineSettings& settings);
std::optional<LineSettings> parseSettings(std::span<const LogToken> words);
inline constexpr std::size_t kSettingsWords = 3;

// "dtr=1 rts=0". Two words.
std::string outputLinesText(const ModemLines& lines);
std::optional<ModemLines> parseOutputLines(std::span<const LogToken> words);

// "dcd=1 dsr=1 cts=1 ri=0". Four words.
std::string inputLinesText(const ModemInputs& inputs);
std::optional<ModemInputs> parseInputLines(std::span<const LogToken> words);

// The state whose stateName() is `name`.
std::optional<PortState> stateNamed(std::string_view name);

// "name=value" with a value of 0 or 1.
std::optional<bool> parseFlag(const LogToken& word, std::string_view name);
// A whole non-negative decimal number of at most 9 digits.
std::optional<long> parseCount(std::string_view text);
// The value after "name=" of a bare word.
std::optional<std::string_view> valueOf(const LogToken& word, std::string_view name);

}  // namespace modemcheck
