/*
 * Rebuilds whole lines from the pieces the screen prints and records each one when it ends. Text
 * gathers in line_ until a line break, a clear, a cursor move or finish() closes it; open_ tells
 * whether something is pending.
 */
#include "trace/screen_log.h"

#include <array>

#include "trace/log_vocabulary.h"
#include "trace/quoted_text.h"

namespace modemcheck {
namespace {

// How the lines that state a finding begin.
constexpr std::array<std::string_view, 8> kVerdictStarts{
    "Attempt to Initialize MODEM on COM",
    "There is a MODEM on COM",
    "No MODEM found",
    "Carrier Detect Test ",
    "CARRIERLOST Routine shows ",
    "Modem follows TRUE STATE of DTR",
    "Modem may not follow TRUE STATE of DTR",
    "Telephone Line Test ",
};

// The line that shows what the modem answered: the label, then the answer as the check read it.
constexpr std::string_view kResponseLabel = "Modem Response:  ";

}  // namespace

// A match at the start suffices, so the port number or result that follows may vary.
bool ScreenLog::isVerdict(std::string_view line) {
  for (std::string_view start : kVerdictStarts) {
    if (line.starts_with(start)) return true;
  }
  return false;
}

// Each line gives a show record, even an empty one. "Modem Response:  OK" also gives a response
// record of "OK".
void ScreenLog::endLine() {
  log_.record(recordLine(RunRecordKind::show, quoteBytes(line_)));
  if (isVerdict(line_)) log_.record(recordLine(RunRecordKind::verdict, quoteBytes(line_)));
  if (line_.starts_with(kResponseLabel))
    log_.record(recordLine(RunRecordKind::response,
                           quoteBytes(std::string_view(line_).substr(kResponseLabel.size()))));
  line_.clear();
  open_ = false;
}

void ScreenLog::finish() {
  if (open_) endLine();
}

void ScreenLog::onScreenClear() {
  // Text already printed is recorded first, keeping the log in screen order.
  finish();
  log_.record(recordLine(RunRecordKind::clear));
}

void ScreenLog::onScreenLocate(int row, int column) {
  finish();
  log_.record(recordLine(RunRecordKind::at, std::to_string(row) + " " + std::to_string(column)));
}

void ScreenLog::onScreenPrint(std::string_view text, bool lineEnd) {
  for (char c : text) {
    // Breaks inside the text end lines too: "a\nb" records "a" and leaves "b" pending.
    if (c == '\r' || c == '\n') {
      endLine();
    } else {
      line_ += c;
      open_ = true;
    }
  }
  if (lineEnd) {
    endLine();
  } else if (!text.empty()) {
    open_ = true;
  }
}

}  // namespace modemcheck
