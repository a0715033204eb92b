#include "trace/log_reader.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "trace/log_lines.h"
#include "trace/log_tokens.h"
#include "trace/log_vocabulary.h"
#include "trace/record_fields.h"
#include "trace/replay_file.h"
#include "trace/run_record.h"
#include "trace/run_records.h"

namespace modemcheck {
namespace {

// The largest time a line may carry: a run of more than a day is damage.
constexpr double kLatestMilliseconds = 86400.0 * 1000.0;

std::optional<double> parseMilliseconds(std::string_view text) {
  double value = 0.0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value) ||
      value < 0.0 || value > kLatestMilliseconds) {
    return std::nullopt;
  }
  return value;
}

// The parts of a line ahead of its record: the time, and from format 2 on the run it belongs to.
struct LineHead {
  std::string_view time;
  std::string_view tag;   // "run=..." or empty (a line of format 1)
  std::string_view rest;  // the record's words
};

bool isRunTag(std::string_view word) {
  if (!word.starts_with(kRunTagPrefix)) return false;
  std::string_view digits = word.substr(kRunTagPrefix.size());
  if (digits.empty() || digits.size() > 32) return false;
  for (char c : digits)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

LineHead headOf(std::string_view text) {
  LineHead head;
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) return head;
  std::size_t space = text.find(' ', at);
  head.time = text.substr(at, space == std::string_view::npos ? text.size() - at : space - at);
  if (space == std::string_view::npos) return head;
  std::size_t word = text.find_first_not_of(' ', space);
  if (word == std::string_view::npos) return head;
  std::size_t wordEnd = text.find(' ', word);
  std::string_view first =
      text.substr(word, wordEnd == std::string_view::npos ? text.size() - word : wordEnd - word);
  if (isRunTag(first)) {
    head.tag = first;
    if (wordEnd == std::string_view::npos) return head;
    word = text.find_first_not_of(' ', wordEnd);
    if (word == std::string_view::npos) return head;
  }
  head.rest = text.substr(word);
  return head;
}

// A line that begins a run: its time, its run in format 2, then "start".
bool startsRun(const LineHead& head) {
  return !head.time.empty() && head.rest.starts_with("start ");
}

bool isCommentOrEmpty(std::string_view text) {
  return text.find_first_not_of(' ') == std::string_view::npos || text.front() == '#';
}

// Whether a line reads as a whole record of some run: a writer cut off inside it (a full disk)
// leaves a line that does not. A cheap look, for lines no run is read from.
bool looksWhole(std::string_view text) {
  if (isCommentOrEmpty(text)) return true;
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte > 0x7e) return false;
  }
  LineHead head = headOf(text);
  if (!parseMilliseconds(head.time) || head.rest.empty()) return false;
  std::string error;
  auto words = splitLogLine(head.rest, error);
  if (!words || words->empty() || (*words)[0].quoted) return false;
  // The kind, and how many words follow it at least; for a port record, the words after what
  // happened to the port.
  if (portNamed((*words)[0].text)) {
    if (words->size() < 2) return false;
    auto kind = portRecordNamed((*words)[1].text);
    return kind && words->size() >= 2 + shapeOf(*kind).leastWords;
  }
  auto kind = runRecordNamed((*words)[0].text);
  return kind && words->size() >= 1 + shapeOf(*kind).leastWords;
}

// Where the last run of a log begins: the last line that starts a run.
struct RunStart {
  bool found = false;
  long number = 0;
  std::size_t start = 0;
  std::string tag;
  long tornBefore = 0;  // the line before it, when that one was cut off
};

// The first pass over a log: finds its last run, holding one line at a time.
RunStart findLastRun(LogLines& lines) {
  RunStart last;
  LogLine line;
  // The line before the current one, for a look at it only when a run starts after it.
  std::string previous;
  long previousNumber = 0;
  bool previousCut = false;
  while (lines.next(line)) {
    if (line.whole && !line.tooLong) {
      LineHead head = headOf(line.text);
      if (startsRun(head)) {
        last.found = true;
        last.number = line.number;
        last.start = line.start;
        last.tag = std::string(head.tag);
        const bool torn = previousNumber > 0 && (previousCut || !looksWhole(previous));
        last.tornBefore = torn ? previousNumber : 0;
      }
    }
    if (line.text.empty() || line.text.front() == '#') continue;
    previousNumber = line.number;
    previousCut = !line.whole || line.tooLong;
    previous.assign(line.text);
  }
  return last;
}

constexpr std::size_t kMostNotes = 5;

void noteSkipped(Recording& recording, long line, std::size_t& skipped) {
  ++skipped;
  if (recording.notes.size() < kMostNotes) {
    recording.notes.push_back(
        {line, "a line that is no whole record (cut off, as by a full disk) is skipped"});
  }
}

// The second pass: the records of the run that starts at the first line of `lines`.
std::variant<Recording, LogError> readRun(LogLines& lines, const RunStart& run) {
  RunRecords records(!run.tag.empty());
  records.recording().startLine = run.number;
  if (run.tornBefore > 0) {
    records.recording().notes.push_back(
        {run.tornBefore,
         "the line before this run was cut off (as by a full disk); the run begins after it"});
  }
  std::size_t skipped = 0;
  std::size_t runBytes = 0;
  double previous = 0.0;
  LogLine line;
  long lastNumber = run.number - 1;
  bool lastWhole = true;
  while (lines.next(line)) {
    lastNumber = line.number;
    lastWhole = line.whole;
    if (isCommentOrEmpty(line.text) && line.whole && !line.tooLong) continue;
    LineHead head = headOf(line.text);
    // Other runs that share the file write their lines in between: those are left alone.
    const bool ours = head.tag == run.tag;
    if (!ours) {
      if (run.tag.empty() || !head.tag.empty()) continue;
      noteSkipped(records.recording(), line.number, skipped);
      continue;
    }
    if (line.tooLong) return LogError{line.number, "a line too long to be a record"};
    if (!line.whole) {
      return LogError{line.number, "the last line has no line end: the log was cut off inside it"};
    }
    runBytes += line.text.size() + 1;
    if (runBytes > kRunSizeLimit) return LogError{line.number, "the run is too large to be a log"};
    // The log writes printable ASCII only; anything else is damage (and is never echoed back).
    for (char c : line.text) {
      auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte > 0x7e) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", byte);
        return LogError{line.number, std::string("a byte the log never writes (") + hex + ")"};
      }
    }
    if (head.time.empty() || head.rest.empty()) {
      return LogError{line.number, "a record is a time and what happened"};
    }
    auto milliseconds = parseMilliseconds(head.time);
    if (!milliseconds) return LogError{line.number, "not a time in milliseconds"};
    std::string error;
    auto words = splitLogLine(head.rest, error);
    if (!words) return LogError{line.number, error};
    if (words->empty() || (*words)[0].quoted) {
      return LogError{line.number, "a record is a time and what happened"};
    }
    if (*milliseconds < previous) return LogError{line.number, "the time goes back"};
    previous = *milliseconds;
    try {
      records.take(line.number, *milliseconds / 1000.0, *words);
    } catch (const RecordFailure& failure) {
      return LogError{line.number, failure.message};
    }
  }
  if (lines.error() != 0) return LogError{0, std::strerror(lines.error())};
  if (skipped > kMostNotes) {
    records.recording().notes.push_back(
        {lastNumber, std::to_string(skipped - kMostNotes) + " more such lines are skipped"});
  }
  if (!records.ended()) {
    // The line after the last, or the last when another run was cut off inside it.
    return LogError{lastWhole ? lastNumber + 1 : lastNumber,
                    "the log ends before the run's end record: it was cut off (a crash, a full "
                    "disk, or a copy of part of it)"};
  }
  return std::move(records.recording());
}

}  // namespace

std::variant<Recording, LogError> readLog(std::string_view text) {
  LogLines all(text, kLogLineLimit);
  RunStart run = findLastRun(all);
  if (!run.found) return LogError{1, "not a modemcheck log: no line starts a run"};
  LogLines fromStart(text.substr(run.start), kLogLineLimit, run.number, run.start);
  return readRun(fromStart, run);
}

std::variant<Recording, LogError> readLogFile(const std::string& path) {
  auto opened = openReplayFile(path);
  if (auto* why = std::get_if<std::string>(&opened)) return LogError{0, *why};
  const int fd = std::get<int>(opened);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  LogLines all(fd, kLogLineLimit);
  RunStart run = findLastRun(all);
  if (all.error() != 0) return LogError{0, std::strerror(all.error())};
  if (!run.found) return LogError{1, "not a modemcheck log: no line starts a run"};
  if (::lseek(fd, static_cast<off_t>(run.start), SEEK_SET) < 0) {
    return LogError{0, std::strerror(errno)};
  }
  LogLines fromStart(fd, kLogLineLimit, run.number, run.start);
  return readRun(fromStart, run);
}

}  // namespace modemcheck
