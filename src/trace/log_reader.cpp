#include "trace/log_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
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
#include "trace/quoted_text.h"
#include "trace/record_fields.h"
#include "trace/replay_file.h"
#include "trace/run_record.h"

namespace modemcheck {
namespace {

struct Failure {
  std::string message;
};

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

std::optional<double> parseDaySeconds(std::string_view text) {
  double value = 0.0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  if (error != std::errc{} || end != text.data() + text.size() || !(value >= 0.0) ||
      !(value < 86400.0)) {
    return std::nullopt;
  }
  return value;
}

// The canonical text of a record's words: what two runs must agree on, whatever their times.
std::string joined(std::span<const LogToken> words) {
  std::string text;
  for (const LogToken& word : words) {
    if (!text.empty()) text += ' ';
    text += word.quoted ? quoteBytes(word.text) : word.text;
  }
  return text;
}

class Reader {
 public:
  // `tagged`: the run's lines carry their run (format 2 on), or not (format 1).
  explicit Reader(bool tagged) : tagged_(tagged) {}

  Recording recording;

  // One record. Throws Failure when it is damaged or out of place.
  void take(long line, double at, const std::vector<LogToken>& words) {
    line_ = line;
    at_ = at;
    const std::string& kind = words[0].text;
    if (words[0].quoted) fail("a record starts with its kind, not with a quoted text");
    std::span<const LogToken> rest(words.begin() + 1, words.end());
    if (ended_) fail("a record after the end of the run");
    if (header_ < kHeaderRecords) {
      header(kind, rest);
      return;
    }
    if (std::optional<ComPort> port = portNamed(kind)) {
      portRecord(*port, words);
    } else if (kind == "key") {
      key(rest);
    } else if (kind == "input-end") {
      words_(rest, 0);
      if (!recording.inputEndAt) recording.inputEndAt = at;
    } else if (kind == "show" || kind == "verdict" || kind == "response") {
      if (rest.size() != 1 || !rest[0].quoted) fail("'" + kind + "' takes one quoted text");
      if (kind != "show") compare(words);
    } else if (kind == "clear") {
      words_(rest, 0);
    } else if (kind == "at") {
      if (rest.size() != 2 || !parseCount(rest[0].text) || !parseCount(rest[1].text))
        fail("'at' takes a row and a column");
    } else if (kind == "signal") {
      if (rest.empty() || rest.size() > 2) fail("'signal' takes a number and a name");
      auto number = parseCount(rest[0].text);
      if (!number || *number < 1 || *number > 64) fail("not a signal number");
      if (!recording.signalAt) {
        recording.signalAt = at;
        recording.signal = static_cast<int>(*number);
      }
    } else if (kind == "fatal" || kind == "internal-error") {
      // Told for the reader of the log; the end record's status carries what a replay compares.
    } else if (kind == "end") {
      words_(rest, 1);
      auto status = valueOf(rest[0], "status");
      auto number = status ? parseCount(*status) : std::nullopt;
      if (!number || *number > 255) fail("'end' takes status=N, 0 to 255");
      recording.status = static_cast<int>(*number);
      recording.endAt = at;
      recording.endLine = line;
      compare(words);
      ended_ = true;
    } else {
      fail("unknown record '" + kind + "'");
    }
  }

  bool ended() const { return ended_; }

 private:
  static constexpr int kHeaderRecords = 9;  // start, options, clock, screen, keys, 4 ports

  [[noreturn]] void fail(std::string message) { throw Failure{std::move(message)}; }

  void words_(std::span<const LogToken> rest, std::size_t count) {
    if (rest.size() != count) fail("wrong number of words");
  }

  void compare(const std::vector<LogToken>& words) {
    recording.compared.push_back({line_, at_, joined(words)});
  }

  void header(const std::string& kind, std::span<const LogToken> rest) {
    static constexpr const char* kOrder[] = {"start", "options", "clock", "screen", "keys",
                                             "port",  "port",    "port",  "port"};
    if (kind != kOrder[header_]) {
      fail(std::string("expected the '") + kOrder[header_] + "' record of the run's start, not '" +
           kind + "'");
    }
    switch (header_) {
      case 0: {
        if (rest.size() != 3 || rest[0].text != "modemcheck" || rest[1].quoted)
          fail("not the start of a modemcheck log");
        auto format = valueOf(rest[2], "format");
        auto number = format ? parseCount(*format) : std::nullopt;
        if (!number || *number < kOldestLogFormat || *number > kLogFormat)
          fail("a log of format " + std::string(format.value_or("?")) + "; this version reads " +
               std::to_string(kOldestLogFormat) + " to " + std::to_string(kLogFormat));
        // From format 2 on every line names its run; format 1 has no such word.
        if ((*number >= 2) != tagged_)
          fail(tagged_ ? "a run of format 1 whose lines name a run"
                       : "a run of format 2 whose lines do not name their run");
        recording.format = static_cast<int>(*number);
        recording.version = rest[1].text;
        break;
      }
      case 1:
        for (const LogToken& word : rest) {
          if (!word.quoted) fail("each option is a quoted text");
          recording.arguments.push_back(word.text);
        }
        break;
      case 2: {
        if (rest.empty()) fail("'clock' without day-seconds");
        auto seconds = valueOf(rest[0], "day-seconds");
        auto value = seconds ? parseDaySeconds(*seconds) : std::nullopt;
        if (!value) fail("'clock' needs day-seconds=S, 0 <= S < 86400");
        recording.daySeconds = *value;
        break;
      }
      case 3: {
        if (rest.size() != 2) fail("'screen' takes WIDTHxHEIGHT and output=");
        std::string_view size = rest[0].text;
        std::size_t cross = size.find('x');
        auto width = parseCount(size.substr(0, cross));
        auto height =
            cross == std::string_view::npos ? std::nullopt : parseCount(size.substr(cross + 1));
        if (!width || !height || *width < 1 || *width > 1000 || *height < 2 || *height > 1000)
          fail("not a screen size");
        auto output = valueOf(rest[1], "output");
        if (!output || (*output != "plain" && *output != "terminal"))
          fail("output= is plain or terminal");
        recording.width = static_cast<int>(*width);
        recording.height = static_cast<int>(*height);
        recording.plainOutput = *output == "plain";
        break;
      }
      case 4:
        if (rest.size() != 1 || (rest[0].text != "stream" && rest[0].text != "terminal"))
          fail("'keys' is stream or terminal");
        recording.keysStream = rest[0].text == "stream";
        break;
      default: {
        const ComPort expected = *ComPort::fromNumber(header_ - 4);  // the last four headers
        if (rest.size() != 2 || portNamed(rest[0].text) != expected)
          fail("expected the port record of " + portName(expected));
        RecordedPort& port = recording.ports[expected];
        if (rest[1].quoted) {
          port.behind = RecordedPort::Behind::device;
          port.device = rest[1].text;
        } else if (rest[1].text == "simulated") {
          port.behind = RecordedPort::Behind::simulated;
        } else if (rest[1].text != "none") {
          fail("a port is a quoted device, simulated or none");
        }
      }
    }
    ++header_;
  }

  void key(std::span<const LogToken> rest) {
    if (rest.size() != 1 || !rest[0].quoted) fail("'key' takes one quoted key");
    const std::string& key = rest[0].text;
    if (!(key.size() == 1 || (key.size() == 2 && key[0] == '\0')))
      fail("a key is one byte, or 0 and a scan code");
    recording.keys.push_back({at_, line_, key});
  }

  void portRecord(ComPort number, const std::vector<LogToken>& words) {
    RecordedPort& port = recording.ports[number];
    if (port.behind == RecordedPort::Behind::nothing)
      fail(portName(number) + " has nothing behind it, yet a record");
    if (words.size() < 2 || words[1].quoted) fail("a port record needs what happened");
    const std::string& what = words[1].text;
    std::span<const LogToken> rest(words.begin() + 2, words.end());
    bool& open = open_[number];

    if (what == "open") {
      if (open) fail(portName(number) + " opened while open");
      auto settings = parseSettings(rest);
      if (!settings || rest.size() < kSettingsWords + 1)
        fail("'open' takes the settings and ok or failed");
      const LogToken& result = rest[kSettingsWords];
      RecordedStimulus stimulus = make(RecordedStimulus::Kind::open);
      stimulus.settings = *settings;
      if (result.text == "ok" && !result.quoted && rest.size() == kSettingsWords + 1) {
        stimulus.opened = true;
      } else if (result.text == "failed" && !result.quoted && rest.size() <= kSettingsWords + 2) {
        if (rest.size() == kSettingsWords + 2) {
          if (rest.back().quoted || !stateNamed(rest.back().text))
            fail("an open fails with a port state, such as in-use");
          stimulus.state = rest.back().text;
        }
      } else {
        fail("'open' ends in ok, or failed and the port state");
      }
      port.sessions.push_back({{std::move(stimulus)}});
      open = port.sessions.back().stimuli.front().opened;
      compare(words);
      return;
    }
    // Why an open failed follows it, with the port closed.
    const bool aboutFailedOpen = !open && !port.sessions.empty() &&
                                 port.sessions.back().stimuli.size() == 1 &&
                                 !port.sessions.back().stimuli.front().opened;
    const bool reason = what == "why" || what == "holder" || what == "detail" || what == "note";
    if (!open && !(reason && aboutFailedOpen))
      fail(portName(number) + " " + what + " while the port is not open");
    std::vector<RecordedStimulus>& stimuli = port.sessions.back().stimuli;

    if (what == "close" || what == "set" || what == "send") {
      RecordedStimulus stimulus;
      if (what == "close") {
        words_(rest, 0);
        stimulus = make(RecordedStimulus::Kind::close);
        open = false;
      } else if (what == "set") {
        auto lines = parseOutputLines(rest);
        if (!lines) fail("'set' takes dtr= and rts=");
        stimulus = make(RecordedStimulus::Kind::set);
        stimulus.lines = *lines;
      } else {
        if (rest.size() != 1 || !rest[0].quoted || rest[0].text.empty())
          fail("'send' takes the quoted bytes");
        stimulus = make(RecordedStimulus::Kind::send);
        stimulus.bytes = rest[0].text;
      }
      stimuli.push_back(std::move(stimulus));
      compare(words);
      return;
    }

    RecordedObservation observation;
    observation.at = at_;
    observation.line = line_;
    if (what == "recv") {
      if (rest.size() != 1 || !rest[0].quoted || rest[0].text.empty())
        fail("'recv' takes the quoted bytes");
      observation.kind = RecordedObservation::Kind::bytes;
      observation.bytes = rest[0].text;
    } else if (what == "why") {
      if (rest.size() != 2 || rest[0].quoted || !stateNamed(rest[0].text) || !rest[1].quoted)
        fail("'why' takes a port state and the reason in quotes");
      observation.kind = RecordedObservation::Kind::why;
      observation.state = rest[0].text;
      observation.bytes = rest[1].text;
      compare(words);
    } else if (what == "holder") {
      auto pid = rest.empty() ? std::nullopt : valueOf(rest[0], "pid");
      auto number = pid ? parseCount(*pid) : std::nullopt;
      if (!number || rest.size() > 2 || (rest.size() == 2 && !rest[1].quoted))
        fail("'holder' takes pid=N and may end in the quoted command");
      observation.kind = RecordedObservation::Kind::holder;
      observation.pid = *number;
      if (rest.size() == 2) observation.bytes = rest[1].text;
    } else if (what == "detail" || what == "note") {
      if (rest.size() != 1 || !rest[0].quoted) fail("'" + what + "' takes one quoted text");
      observation.kind =
          what == "detail" ? RecordedObservation::Kind::detail : RecordedObservation::Kind::note;
      observation.bytes = rest[0].text;
    } else if (what == "found") {
      auto lines = parseOutputLines(rest);
      if (!lines) fail("'found' takes dtr= and rts=");
      observation.kind = RecordedObservation::Kind::found;
      observation.found = *lines;
    } else if (what == "lines") {
      observation.kind = RecordedObservation::Kind::lines;
      if (rest.size() == 2 && rest[1].text == "no-modem-lines" && !rest[1].quoted) {
        auto dcd = parseFlag(rest[0], "dcd");
        if (!dcd) fail("'lines' takes dcd=");
        observation.carrier = *dcd;
      } else {
        auto inputs = parseInputLines(rest);
        if (!inputs) fail("'lines' takes dcd= dsr= cts= ri=, or dcd= no-modem-lines");
        observation.carrier = inputs->dcd;
        observation.inputs = inputs;
      }
    } else {
      fail("unknown port record '" + what + "'");
    }
    stimuli.back().observations.push_back(std::move(observation));
  }

  RecordedStimulus make(RecordedStimulus::Kind kind) const {
    RecordedStimulus stimulus;
    stimulus.kind = kind;
    stimulus.at = at_;
    stimulus.line = line_;
    return stimulus;
  }

  bool tagged_;
  int header_ = 0;
  bool ended_ = false;
  long line_ = 0;
  double at_ = 0.0;
  PortTable<bool> open_{};
};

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
  // The kind, and how many words follow it at least; a line cut at the end of a word must still
  // be short of them. For a port record, the words after what happened to the port.
  struct Shape {
    std::string_view kind;
    std::size_t words;
  };
  static constexpr Shape kRecords[] = {
      {"start", 3},          {"options", 0}, {"clock", 1},     {"screen", 2}, {"keys", 1},
      {"port", 2},           {"key", 1},     {"input-end", 0}, {"show", 1},   {"verdict", 1},
      {"response", 1},       {"clear", 0},   {"at", 2},        {"signal", 1}, {"fatal", 1},
      {"internal-error", 1}, {"end", 1}};
  static constexpr Shape kPortRecords[] = {{"open", kSettingsWords + 1},
                                           {"close", 0},
                                           {"set", 2},
                                           {"send", 1},
                                           {"recv", 1},
                                           {"why", 2},
                                           {"holder", 1},
                                           {"detail", 1},
                                           {"note", 1},
                                           {"found", 2},
                                           {"lines", 2}};
  std::span<const Shape> shapes = kRecords;
  std::size_t kindAt = 0;
  if (portNamed((*words)[0].text)) {
    if (words->size() < 2) return false;
    shapes = kPortRecords;
    kindAt = 1;
  }
  for (const Shape& shape : shapes) {
    if ((*words)[kindAt].text == shape.kind) return words->size() >= kindAt + 1 + shape.words;
  }
  return false;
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
  Reader reader(!run.tag.empty());
  reader.recording.startLine = run.number;
  if (run.tornBefore > 0) {
    reader.recording.notes.push_back(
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
      noteSkipped(reader.recording, line.number, skipped);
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
      reader.take(line.number, *milliseconds / 1000.0, *words);
    } catch (const Failure& failure) {
      return LogError{line.number, failure.message};
    }
  }
  if (lines.error() != 0) return LogError{0, std::strerror(lines.error())};
  if (skipped > kMostNotes) {
    reader.recording.notes.push_back(
        {lastNumber, std::to_string(skipped - kMostNotes) + " more such lines are skipped"});
  }
  if (!reader.ended()) {
    // The line after the last, or the last when another run was cut off inside it.
    return LogError{lastWhole ? lastNumber + 1 : lastNumber,
                    "the log ends before the run's end record: it was cut off (a crash, a full "
                    "disk, or a copy of part of it)"};
  }
  return std::move(reader.recording);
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
