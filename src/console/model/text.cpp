/*
 * Text operations on byte strings that check their arguments first and raise a fatal error
 * carrying the caller's call site, so the report points at the caller and not at this code.
 */
#include "console/model/text.h"

#include "console/model/fatal_error.h"

namespace modemcheck {

std::string charText(int code, CallSite where) {
  if (code < 0 || code > 255) raiseFatalError(5, where);
  return std::string(1, static_cast<char>(code));
}

int firstCode(std::string_view text, CallSite where) {
  if (text.empty()) raiseFatalError(5, where);
  // The cast keeps codes 128..255 positive where char is signed.
  return static_cast<unsigned char>(text.front());
}

std::size_t textPosition(std::string_view text, std::string_view pattern) {
  // An empty text gives 0 even for an empty pattern; in any other text an empty pattern is found
  // at 1.
  if (text.empty() || pattern.size() > text.size()) return 0;
  std::size_t at = text.find(pattern);
  return at == std::string_view::npos ? 0 : at + 1;
}

std::string leftPart(std::string_view text, long count, CallSite where) {
  if (count < 0) raiseFatalError(5, where);
  return std::string(text.substr(0, static_cast<std::size_t>(count)));
}

std::string joinText(std::string_view first, std::string_view second, CallSite where) {
  if (first.size() + second.size() > kMaxTextLength) raiseFatalError(5, where);
  std::string joined(first);
  joined += second;
  return joined;
}

double textValue(std::string_view text, CallSite where) {
  std::size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\n')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) negative = text[at++] == '-';
  double value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    value = value * 10 + (text[at] - '0');
    // Stop growing once out of range: an endless run of digits must not overflow to infinity.
    if (value > 2147483648.0) break;
  }
  if (negative) value = -value;
  if (value < -2147483648.0 || value > 2147483647.0) raiseFatalError(6, where);
  return value;
}

}  // namespace modemcheck
