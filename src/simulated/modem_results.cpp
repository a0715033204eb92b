/*
 * Turns result codes and information texts into the bytes the modem sends, framed by the
 * characters registers S3 and S4 hold at that moment.
 */
#include "simulated/modem_results.h"

namespace modemcheck {
namespace {

std::string_view resultWord(ResultCode code) {
  switch (code) {
    case ResultCode::Ok:
      return "OK";
    case ResultCode::Connect:
      return "CONNECT";
    case ResultCode::Ring:
      return "RING";
    case ResultCode::NoCarrier:
      return "NO CARRIER";
    case ResultCode::Error:
      return "ERROR";
    case ResultCode::NoDialTone:
      return "NO DIALTONE";
    case ResultCode::Busy:
      return "BUSY";
  }
  // Reached only by a value outside the enumerators.
  return "ERROR";
}

}  // namespace

std::string resultText(ResultCode code, const ModemSettings& settings) {
  if (settings.quiet) return {};
  if (!settings.verbal) return std::to_string(static_cast<int>(code)) + settings.endOfLine();
  return infoText(resultWord(code), settings);
}

std::string infoText(std::string_view text, const ModemSettings& settings) {
  // Braces make a two-character string; parentheses would mean a count and a fill character, 13
  // line feeds with factory registers.
  const std::string lineEnd{settings.endOfLine(), settings.lineFeed()};
  // Numeric mode drops only the leading line end.
  if (!settings.verbal) return std::string(text) + lineEnd;
  return lineEnd + std::string(text) + lineEnd;
}

}  // namespace modemcheck
