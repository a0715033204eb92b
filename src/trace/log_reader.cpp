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
        if (!format || *format != std::to_string(kLogFormat))
          fail("a log of format " + std::string(format.value_or("?")) + "; this version reads " +
               std::to_string(kLogFormat));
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

  int header_ = 0;
  bool ended_ = false;
  long line_ = 0;
  double at_ = 0.0;
  PortTable<bool> open_{};
};

struct Line {
  long number;
  std::string_view text;
};

// A line that begins a run: its time, then "start".
bool startsRun(std::string_view text) {
  std::size_t at = text.find_first_not_of(' ');
  if (at == std::string_view::npos) return false;
  std::size_t space = text.find(' ', at);
  if (space == std::string_view::npos) return false;
  std::size_t kind = text.find_first_not_of(' ', space);
  return kind != std::string_view::npos && text.substr(kind).starts_with("start ");
}

}  // namespace

std::variant<Recording, LogError> readLog(std::string_view text) {
  if (text.size() > kLogSizeLimit) return LogError{1, "the file is too large to be a log"};
  std::vector<Line> lines;
  long number = 0;
  std::size_t at = 0;
  std::size_t lastStart = std::string_view::npos;
  while (at < text.size()) {
    ++number;
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) {
      return LogError{number, "the last line has no line end: the log was cut off inside it"};
    }
    std::string_view line = text.substr(at, end - at);
    if (line.size() > kLogLineLimit) return LogError{number, "a line too long to be a record"};
    if (startsRun(line)) lastStart = lines.size();
    lines.push_back({number, line});
    at = end + 1;
  }
  if (lastStart == std::string_view::npos) {
    return LogError{1, "not a modemcheck log: no line starts a run"};
  }

  Reader reader;
  reader.recording.startLine = lines[lastStart].number;
  double previous = 0.0;
  for (std::size_t i = lastStart; i < lines.size(); ++i) {
    const Line& line = lines[i];
    // The log writes printable ASCII only; anything else is damage (and is never echoed back).
    for (char c : line.text) {
      auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte > 0x7e) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02x", byte);
        return LogError{line.number, std::string("a byte the log never writes (") + hex + ")"};
      }
    }
    if (line.text.empty() || line.text.front() == '#') continue;
    std::string error;
    auto words = splitLogLine(line.text, error);
    if (!words) return LogError{line.number, error};
    if (words->size() < 2 || (*words)[0].quoted) {
      return LogError{line.number, "a record is a time and what happened"};
    }
    auto milliseconds = parseMilliseconds((*words)[0].text);
    if (!milliseconds) return LogError{line.number, "not a time in milliseconds"};
    if (*milliseconds < previous) return LogError{line.number, "the time goes back"};
    previous = *milliseconds;
    words->erase(words->begin());
    try {
      reader.take(line.number, *milliseconds / 1000.0, *words);
    } catch (const Failure& failure) {
      return LogError{line.number, failure.message};
    }
  }
  if (!reader.ended()) {
    return LogError{number + 1,
                    "the log ends before the run's end record: it was cut off (a crash, a full "
                    "disk, or a copy of part of it)"};
  }
  return std::move(reader.recording);
}

std::variant<Recording, LogError> readLogFile(const std::string& path) {
  auto opened = openReplayFile(path);
  if (auto* why = std::get_if<std::string>(&opened)) return LogError{0, *why};
  int fd = std::get<int>(opened);
  struct stat info {};
  ::fstat(fd, &info);
  if (static_cast<std::size_t>(info.st_size) > kLogSizeLimit) {
    ::close(fd);
    return LogError{0, "too large to be a log"};
  }
  std::string text;
  char buffer[65536];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      ::close(fd);
      return LogError{0, std::strerror(error)};
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kLogSizeLimit) {
      ::close(fd);
      return LogError{0, "too large to be a log"};
    }
  }
  ::close(fd);
  return readLog(text);
}

}  // namespace modemcheck
