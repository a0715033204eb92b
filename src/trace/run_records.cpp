/*
 * Turns the records of one run into a Recording while checking that each may stand where it does.
 * RunRecords passes every record to RecordGrammar::take(), which keeps the record's line and time
 * for its helpers, takes nine start records in fixed order and then dispatches on the first word.
 * Port records build sessions: a session is a list of stimuli, and each observation hangs on the
 * latest stimulus. Records that two runs must agree on also go, as canonical text, into
 * recording.compared. The first bad record throws RecordFailure.
 */
#include "trace/run_records.h"

#include <charconv>
#include <cmath>
#include <span>
#include <string_view>

#include "trace/log_vocabulary.h"
#include "trace/quoted_text.h"
#include "trace/record_fields.h"
#include "trace/run_record.h"

namespace modemcheck {
namespace {

std::optional<double> parseDaySeconds(std::string_view text) {
  double value = 0.0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // The whole text must be a number, so "12.5s" fails at the end check. The negated comparisons
  // also refuse NaN, which from_chars can parse and for which every ordering comparison is false.
  if (error != std::errc{} || end != text.data() + text.size() || !(value >= 0.0) ||
      !(value < 86400.0)) {
    return std::nullopt;
  }
  return value;
}

// A time in milliseconds as a record's field writes it.
std::optional<double> parseMilliseconds(std::string_view text) {
  double value = 0.0;
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
  // Infinity passes the lower bound and, with no upper bound here, needs its own test.
  if (error != std::errc{} || end != text.data() + text.size() || !(value >= 0.0) ||
      !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

// The canonical text of a record's words: what two runs must agree on, whatever their times.
std::string joined(std::span<const LogToken> words) {
  std::string text;
  for (const LogToken& word : words) {
    if (!text.empty()) text += ' ';
    // Quoting is restored from the token's flag, so a bare ok and a quoted "ok" stay different in
    // the comparison.
    text += word.quoted ? quoteBytes(word.text) : word.text;
  }
  return text;
}

}  // namespace

// A state machine over one run's records: header_ counts the start records taken, open_ holds
// which ports are open and ended_ closes the run. A failure leaves by exception, possibly after
// part of a record was stored, so the recording is not to be used as complete after one.
class RecordGrammar {
 public:
  // `tagged`: the run's lines carry their run (format 2 on), or not (format 1).
  explicit RecordGrammar(bool tagged) : tagged_(tagged) {}

  Recording recording;

  // One record. Throws RecordFailure when it is damaged or out of place.
  void take(long line, double at, const std::vector<LogToken>& words) {
    line_ = line;
    at_ = at;
    // The first word is read unchecked, so the caller must pass at least one.
    const std::string& kind = words[0].text;
    if (words[0].quoted) fail("a record starts with its kind, not with a quoted text");
    std::span<const LogToken> rest(words.begin() + 1, words.end());
    if (ended_) fail("a record after the end of the run");
    // Until all nine start records are in, everything goes to header(), so a key or port event
    // that comes too early is refused there as the wrong kind.
    if (header_ < kHeaderRecords) {
      header(kind, rest);
      return;
    }
    // Port events begin with the port's name instead of a record kind, so names are tried first.
    if (std::optional<ComPort> port = portNamed(kind)) {
      portRecord(*port, words);
      return;
    }
    auto named = runRecordNamed(kind);
    if (!named) fail("unknown record '" + kind + "'");
    switch (*named) {
      case RunRecordKind::key:
        return key(rest);
      case RunRecordKind::inputEnd:
        return inputEnd(rest);
      case RunRecordKind::show:
      case RunRecordKind::verdict:
      case RunRecordKind::response:
        // The whole record is passed, kind included, because the compared text must tell a verdict
        // from a response.
        return screenLine(*named, words);
      case RunRecordKind::clear:
        return words_(rest, 0);
      case RunRecordKind::at:
        return cursorAt(rest);
      case RunRecordKind::signal:
        return signal(rest);
      case RunRecordKind::fatal:
      case RunRecordKind::internalError:
        // Told for the reader of the log; the end record's status carries what a replay
        // compares.
        return;
      case RunRecordKind::end:
        return end(words);
      // These kinds belong to the start alone; by now all nine are taken, so they leave the switch
      // and fail below.
      case RunRecordKind::start:
      case RunRecordKind::options:
      case RunRecordKind::clock:
      case RunRecordKind::screen:
      case RunRecordKind::keys:
      case RunRecordKind::port:
        break;
    }
    fail("a '" + kind + "' record after the run's start");
  }

  bool ended() const { return ended_; }

 private:
  static constexpr int kHeaderRecords = 9;  // start, options, clock, screen, keys, 4 ports

  [[noreturn]] void fail(std::string message) { throw RecordFailure{std::move(message)}; }

  // Reads a name=N word. A missing name and a malformed number both fail with `shape`, the message
  // that describes the whole record.
  long countField(const LogToken& word, std::string_view name, const char* shape) {
    auto value = valueOf(word, name);
    auto number = value ? parseCount(*value) : std::nullopt;
    if (!number) fail(shape);
    return *number;
  }

  double millisecondsField(const LogToken& word, std::string_view name, const char* shape) {
    auto value = valueOf(word, name);
    auto number = value ? parseMilliseconds(*value) : std::nullopt;
    if (!number) fail(shape);
    return *number;
  }

  void words_(std::span<const LogToken> rest, std::size_t count) {
    if (rest.size() != count) fail("wrong number of words");
  }

  void compare(const std::vector<LogToken>& words) {
    recording.compared.push_back({line_, at_, joined(words)});
  }

  void inputEnd(std::span<const LogToken> rest) {
    words_(rest, 0);
    // The first end of input counts; later ones are accepted but do not move it.
    if (!recording.inputEndAt) recording.inputEndAt = at_;
  }

  void screenLine(RunRecordKind kind, const std::vector<LogToken>& words) {
    if (words.size() != 2 || !words[1].quoted)
      fail("'" + std::string(recordName(kind)) + "' takes one quoted text");
    // A show record is only checked for form. Verdicts and responses are what a replay must
    // reproduce, so just those two are compared.
    if (kind != RunRecordKind::show) compare(words);
  }

  // Checks the two numbers and stores nothing, as the cursor's place is not part of the Recording.
  void cursorAt(std::span<const LogToken> rest) {
    if (rest.size() != 2 || !parseCount(rest[0].text) || !parseCount(rest[1].text))
      fail("'at' takes a row and a column");
  }

  void signal(std::span<const LogToken> rest) {
    // The name may be missing; only the number is kept.
    if (rest.empty() || rest.size() > 2) fail("'signal' takes a number and a name");
    auto number = parseCount(rest[0].text);
    if (!number || *number < 1 || *number > 64) fail("not a signal number");
    // The first signal sets both time and number; a later one is validated and then dropped.
    if (!recording.signalAt) {
      recording.signalAt = at_;
      recording.signal = static_cast<int>(*number);
    }
  }

  // Reached only once the start records are complete, so ended() also means that the header was
  // whole. The status takes part in the comparison, which makes a different exit status a
  // difference between runs.
  void end(const std::vector<LogToken>& words) {
    std::span<const LogToken> rest(words.begin() + 1, words.end());
    words_(rest, 1);
    auto status = valueOf(rest[0], "status");
    auto number = status ? parseCount(*status) : std::nullopt;
    if (!number || *number > 255) fail("'end' takes status=N, 0 to 255");
    recording.status = static_cast<int>(*number);
    recording.endAt = at_;
    recording.endLine = line_;
    compare(words);
    ended_ = true;
  }

  void header(const std::string& kind, std::span<const LogToken> rest) {
    static constexpr RunRecordKind kOrder[] = {
        RunRecordKind::start,  RunRecordKind::options, RunRecordKind::clock,
        RunRecordKind::screen, RunRecordKind::keys,    RunRecordKind::port,
        RunRecordKind::port,   RunRecordKind::port,    RunRecordKind::port};
    // header_ is both the count of start records taken and the index of the next one. It rises at
    // the end of this method, only after the record was accepted, and take() stops calling here at
    // nine, which keeps the index within kOrder.
    const std::string_view expected = recordName(kOrder[header_]);
    if (kind != expected) {
      fail("expected the '" + std::string(expected) + "' record of the run's start, not '" + kind +
           "'");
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
        // A run without options has no words here and leaves the arguments empty.
        for (const LogToken& word : rest) {
          if (!word.quoted) fail("each option is a quoted text");
          recording.arguments.push_back(word.text);
        }
        break;
      case 2: {
        if (rest.empty()) fail("'clock' without day-seconds");
        // Only the first word is read. The local= time that follows repeats it for human readers:
        // day-seconds=45296.500000 goes with local=12:34:56.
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
        // For "80x25" the cross is at 2, giving "80" and "25". Without a cross, substr takes the
        // whole text as the width and the height stays unset, so "80" alone is refused.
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
        // Header records 5 to 8 are the ports, so header_ - 4 gives COM numbers 1 to 4 and
        // fromNumber has a value to dereference. The ports must come in that order.
        const ComPort expected = *ComPort::fromNumber(header_ - 4);  // the last four headers
        if (rest.size() != 2 || portNamed(rest[0].text) != expected)
          fail("expected the port record of " + portName(expected));
        RecordedPort& port = recording.ports[expected];
        // The quotes decide: a quoted "none" would be a device path, while the bare word leaves
        // the port as it was, with nothing behind it.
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
    // Keys are input that a replay feeds to the check, so they keep their time but are not
    // compared.
    recording.keys.push_back({at_, line_, key});
  }

  // Takes one event of a port. An open starts a new session; anything else must fit the port's
  // state and joins the latest session, either as a stimulus or as an observation on the last
  // stimulus.
  void portRecord(ComPort number, const std::vector<LogToken>& words) {
    RecordedPort& port = recording.ports[number];
    if (port.behind == RecordedPort::Behind::nothing)
      fail(portName(number) + " has nothing behind it, yet a record");
    if (words.size() < 2 || words[1].quoted) fail("a port record needs what happened");
    const std::string& what = words[1].text;
    auto kind = portRecordNamed(what);
    if (!kind) fail("unknown port record '" + what + "'");
    std::span<const LogToken> rest(words.begin() + 2, words.end());
    // A reference, so that open and close below change the state kept for this port.
    bool& open = open_[number];
    if (*kind == PortRecordKind::open) {
      if (open) fail(portName(number) + " opened while open");
      // A failed open gets a session too, holding just this stimulus, so the reasons that follow
      // have something to attach to. Every session therefore has at least one stimulus.
      port.sessions.push_back({{openStimulus(rest)}});
      open = port.sessions.back().stimuli.front().opened;
      compare(words);
      return;
    }
    // Why an open failed follows it, with the port closed.
    const bool aboutFailedOpen = !open && !port.sessions.empty() &&
                                 port.sessions.back().stimuli.size() == 1 &&
                                 !port.sessions.back().stimuli.front().opened;
    const bool reason = *kind == PortRecordKind::why || *kind == PortRecordKind::holder ||
                        *kind == PortRecordKind::detail || *kind == PortRecordKind::note;
    // With the port open every kind may come; with it closed, only the reasons for a failed open.
    if (!open && !(reason && aboutFailedOpen))
      fail(portName(number) + " " + what + " while the port is not open");
    // A session exists here: either the port is open, or the test above found a failed open in the
    // last session.
    std::vector<RecordedStimulus>& stimuli = port.sessions.back().stimuli;
    switch (*kind) {
      case PortRecordKind::close:
        words_(rest, 0);
        // Once closed, nothing more can join this session, as its first stimulus did open; the
        // next record of this port has to be an open.
        open = false;
        return stimulus(stimuli, make(RecordedStimulus::Kind::close), words);
      case PortRecordKind::set:
        return stimulus(stimuli, setStimulus(rest), words);
      case PortRecordKind::send:
        return stimulus(stimuli, sendStimulus(rest), words);
      case PortRecordKind::recv:
        return observe(stimuli, received(rest));
      case PortRecordKind::leftOut:
        // The last stimulus goes along because the left-out times are checked against it and its
        // observations.
        return observe(stimuli, leftOut(rest, stimuli.back()));
      case PortRecordKind::why:
        // The one observation that is compared as well as served: two runs must agree on the state
        // and reason of a failure.
        compare(words);
        return observe(stimuli, why(rest));
      case PortRecordKind::holder:
        return observe(stimuli, holder(rest));
      case PortRecordKind::detail:
      case PortRecordKind::note:
        return observe(stimuli, told(*kind, rest));
      case PortRecordKind::found:
        return observe(stimuli, found(rest));
      case PortRecordKind::lines:
        return observe(stimuli, lines(rest));
      // Handled before the switch; listed so that every kind has its case.
      case PortRecordKind::open:
        break;
    }
  }

  // What the check did to a port: compared with what a replay does.
  void stimulus(std::vector<RecordedStimulus>& stimuli, RecordedStimulus done,
                const std::vector<LogToken>& words) {
    stimuli.push_back(std::move(done));
    compare(words);
  }

  // What the port did in answer: served to the check by a replay.
  static void observe(std::vector<RecordedStimulus>& stimuli, RecordedObservation seen) {
    // There is always a last stimulus, since a session begins with its open. Bytes received after
    // a send thus belong to that send until the check acts again.
    stimuli.back().observations.push_back(std::move(seen));
  }

  // The settings fill the first kSettingsWords words and the result is the next one. "ok" must be
  // the last word; "failed" may be followed by one port state.
  RecordedStimulus openStimulus(std::span<const LogToken> rest) {
    auto settings = parseSettings(rest);
    if (!settings || rest.size() < kSettingsWords + 1)
      fail("'open' takes the settings and ok or failed");
    const LogToken& result = rest[kSettingsWords];
    RecordedStimulus opened = make(RecordedStimulus::Kind::open);
    opened.settings = *settings;
    if (result.text == "ok" && !result.quoted && rest.size() == kSettingsWords + 1) {
      opened.opened = true;
    } else if (result.text == "failed" && !result.quoted && rest.size() <= kSettingsWords + 2) {
      // The state is optional: a bare "failed" is accepted and leaves opened.state as it was.
      if (rest.size() == kSettingsWords + 2) {
        if (rest.back().quoted || !stateNamed(rest.back().text))
          fail("an open fails with a port state, such as in-use");
        opened.state = rest.back().text;
      }
    } else {
      fail("'open' ends in ok, or failed and the port state");
    }
    return opened;
  }

  RecordedStimulus setStimulus(std::span<const LogToken> rest) {
    auto lines = parseOutputLines(rest);
    if (!lines) fail("'set' takes dtr= and rts=");
    RecordedStimulus set = make(RecordedStimulus::Kind::set);
    set.lines = *lines;
    return set;
  }

  RecordedStimulus sendStimulus(std::span<const LogToken> rest) {
    // An empty send is refused: a record stands for at least one byte.
    if (rest.size() != 1 || !rest[0].quoted || rest[0].text.empty())
      fail("'send' takes the quoted bytes");
    RecordedStimulus sent = make(RecordedStimulus::Kind::send);
    sent.bytes = rest[0].text;
    return sent;
  }

  // Stamps an observation with the line and time that take() stored for the current record.
  // leftOut() later replaces the time.
  RecordedObservation observation(RecordedObservation::Kind kind) const {
    RecordedObservation seen;
    seen.kind = kind;
    seen.at = at_;
    seen.line = line_;
    return seen;
  }

  RecordedObservation received(std::span<const LogToken> rest) {
    if (rest.size() != 1 || !rest[0].quoted || rest[0].text.empty())
      fail("'recv' takes the quoted bytes");
    RecordedObservation seen = observation(RecordedObservation::Kind::bytes);
    seen.bytes = rest[0].text;
    return seen;
  }

  // "left-out bytes=N cr=M first=MS last=MS": N bytes, M of them carriage returns, read from the
  // first time to the last, that the recorder counted and did not write down; told at or after
  // the last of them.
  RecordedObservation leftOut(std::span<const LogToken> rest, const RecordedStimulus& after) {
    static constexpr const char* kShape = "'left-out' takes bytes=N cr=M first=MS last=MS";
    if (rest.size() != 4) fail(kShape);
    const long number = countField(rest[0], "bytes", kShape);
    const long lineEnds = countField(rest[1], "cr", kShape);
    // The fields are in milliseconds while record times are in seconds, so first=1500 becomes 1.5.
    const double firstAt = millisecondsField(rest[2], "first", kShape) / 1000.0;
    const double lastAt = millisecondsField(rest[3], "last", kShape) / 1000.0;
    if (number < 1 || lineEnds > number) fail("'left-out' of no bytes, or more CR than bytes");
    const auto& before = after.observations;
    // The left-out bytes may not start before the last thing known of this stimulus: its latest
    // observation or, without one, the stimulus itself.
    const double earliest = before.empty() ? after.at : before.back().at;
    // The 1e-9 allows for rounding in the division by 1000. With the last recv at 2.5 and this
    // record at 4.0, first=2600 last=3900 passes, while first=2400 would overlap the recv and
    // fails.
    if (firstAt > lastAt || lastAt > at_ + 1e-9 || firstAt + 1e-9 < earliest)
      fail("'left-out' times out of order");
    RecordedObservation seen = observation(RecordedObservation::Kind::leftOut);
    seen.count = static_cast<std::size_t>(number);
    seen.carriageReturns = static_cast<std::size_t>(lineEnds);
    seen.firstAt = firstAt;
    // Replaces the record's own time with that of the last byte, so a following left-out is
    // measured from where these bytes ended, not from when they were told.
    seen.at = lastAt;
    return seen;
  }

  RecordedObservation why(std::span<const LogToken> rest) {
    // The state is a bare word from the known set and the reason is free text, so only the second
    // is quoted.
    if (rest.size() != 2 || rest[0].quoted || !stateNamed(rest[0].text) || !rest[1].quoted)
      fail("'why' takes a port state and the reason in quotes");
    RecordedObservation seen = observation(RecordedObservation::Kind::why);
    seen.state = rest[0].text;
    seen.bytes = rest[1].text;
    return seen;
  }

  RecordedObservation holder(std::span<const LogToken> rest) {
    auto pid = rest.empty() ? std::nullopt : valueOf(rest[0], "pid");
    auto number = pid ? parseCount(*pid) : std::nullopt;
    // The process number is required; the command may be absent, and then the observation's bytes
    // are not set.
    if (!number || rest.size() > 2 || (rest.size() == 2 && !rest[1].quoted))
      fail("'holder' takes pid=N and may end in the quoted command");
    RecordedObservation seen = observation(RecordedObservation::Kind::holder);
    seen.pid = *number;
    if (rest.size() == 2) seen.bytes = rest[1].text;
    return seen;
  }

  // Detail and note share one form and differ only in the kind stored.
  RecordedObservation told(PortRecordKind kind, std::span<const LogToken> rest) {
    if (rest.size() != 1 || !rest[0].quoted)
      fail("'" + std::string(recordName(kind)) + "' takes one quoted text");
    RecordedObservation seen =
        observation(kind == PortRecordKind::detail ? RecordedObservation::Kind::detail
                                                   : RecordedObservation::Kind::note);
    seen.bytes = rest[0].text;
    return seen;
  }

  // The line states found on the port use the same dtr= and rts= words as a set record, but are
  // stored as an observation, so they are not compared.
  RecordedObservation found(std::span<const LogToken> rest) {
    auto lines = parseOutputLines(rest);
    if (!lines) fail("'found' takes dtr= and rts=");
    RecordedObservation seen = observation(RecordedObservation::Kind::found);
    seen.found = *lines;
    return seen;
  }

  // Two forms are accepted. A port without modem lines gives dcd= and the word no-modem-lines, and
  // seen.inputs is not set; otherwise all four inputs are given. The carrier is filled in both
  // cases, so a reader can use it without looking at inputs.
  RecordedObservation lines(std::span<const LogToken> rest) {
    RecordedObservation seen = observation(RecordedObservation::Kind::lines);
    if (rest.size() == 2 && rest[1].text == "no-modem-lines" && !rest[1].quoted) {
      auto dcd = parseFlag(rest[0], "dcd");
      if (!dcd) fail("'lines' takes dcd=");
      seen.carrier = *dcd;
    } else {
      auto inputs = parseInputLines(rest);
      if (!inputs) fail("'lines' takes dcd= dsr= cts= ri=, or dcd= no-modem-lines");
      seen.carrier = inputs->dcd;
      seen.inputs = inputs;
    }
    return seen;
  }

  // The counterpart of observation() for what the check did, stamped with the current record's
  // line and time.
  RecordedStimulus make(RecordedStimulus::Kind kind) const {
    RecordedStimulus stimulus;
    stimulus.kind = kind;
    stimulus.at = at_;
    stimulus.line = line_;
    return stimulus;
  }

  bool tagged_;
  // Start records accepted so far, 0 to kHeaderRecords.
  int header_ = 0;
  bool ended_ = false;
  // Place and time of the record being taken, set by take() before any helper runs.
  long line_ = 0;
  double at_ = 0.0;
  // Every port starts closed; only portRecord() changes this.
  PortTable<bool> open_{};
};

RunRecords::RunRecords(bool tagged) : grammar_(std::make_unique<RecordGrammar>(tagged)) {}
// Defined here, where RecordGrammar is complete, because unique_ptr needs the full type to delete
// it.
RunRecords::~RunRecords() = default;

void RunRecords::take(long line, double at, const std::vector<LogToken>& words) {
  grammar_->take(line, at, words);
}

bool RunRecords::ended() const {
  return grammar_->ended();
}

// The reference points into the grammar and ends with this object. It can be had before the end
// record, so ended() tells whether the run is whole.
Recording& RunRecords::recording() {
  return grammar_->recording;
}

}  // namespace modemcheck
