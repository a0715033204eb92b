/*
 * Splits a line into words from left to right, telling bare words from quoted ones: key "a b"
 * gives the bare word key and the quoted text a b. The first malformed word fails the whole line,
 * with the reason in `error`.
 */
#include "trace/log_tokens.h"

#include "trace/quoted_text.h"

namespace modemcheck {

std::optional<std::vector<LogToken>> splitLogLine(std::string_view line, std::string& error) {
  std::vector<LogToken> tokens;
  std::size_t at = 0;
  while (at < line.size()) {
    if (line[at] == ' ') {
      ++at;
      continue;
    }
    if (line[at] != '"') {
      std::size_t end = line.find(' ', at);
      if (end == std::string_view::npos) end = line.size();
      std::string_view word = line.substr(at, end - at);
      if (word.find('"') != std::string_view::npos) {
        error = "a quote inside the word '" + std::string(word) + "'";
        return std::nullopt;
      }
      tokens.push_back({std::string(word), false});
      at = end;
      continue;
    }
    // A quoted word ends at the first quote that no backslash escapes.
    std::size_t end = at + 1;
    while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
    // An escape steps over two bytes, so a backslash at the very end leaves `end` one past the
    // size; hence >= and not ==.
    if (end >= line.size()) {
      error = "a quoted text that is not closed";
      return std::nullopt;
    }
    auto bytes = unquoteBytes(line.substr(at, end + 1 - at));
    if (!bytes) {
      error = "a quoted text with a byte or escape the log never writes";
      return std::nullopt;
    }
    // Without this check, "a"b would pass as two words.
    if (end + 1 < line.size() && line[end + 1] != ' ') {
      error = "no space after a quoted text";
      return std::nullopt;
    }
    tokens.push_back({std::move(*bytes), true});
    at = end + 1;
  }
  return tokens;
}

}  // namespace modemcheck
