#include "cli/command_line_parser.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "cli/option_table.h"
#include "cli/shown_text.h"
#include "files/output_place.h"
#include "serial/rfc2217/remote_address.h"

namespace modemcheck {
namespace {

// "'a'", "'a' or 'b'", "'a', 'b' or 'c'": the words an option accepts, as the errors name them.
std::string wordList(std::span<const std::string_view> words, std::string_view quote) {
  std::string list;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) list += i + 1 == words.size() ? " or " : ", ";
    list += std::string(quote) + std::string(words[i]) + std::string(quote);
  }
  return list;
}

// A bound of a range as the errors show it: 86400, not 86400.000000.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The option a long name given on the command line means: the one of that name, or else the
// only one it abbreviates.
struct Resolved {
  const OptionRow* row = nullptr;
  std::vector<std::string_view> candidates;  // more than one when the abbreviation is ambiguous
};

Resolved resolveLong(std::string_view name) {
  Resolved resolved;
  for (const OptionRow& row : optionTable()) {
    if (row.name == name) return {&row, {}};
    if (!name.empty() && row.name.starts_with(name)) resolved.candidates.push_back(row.name);
  }
  if (resolved.candidates.size() == 1) {
    for (const OptionRow& row : optionTable())
      if (row.name == resolved.candidates.front()) resolved.row = &row;
  }
  return resolved;
}

const OptionRow* findShort(char letter) {
  for (const OptionRow& row : optionTable())
    if (row.shortName != 0 && row.shortName == letter) return &row;
  return nullptr;
}

// What is wrong with `value` (nullopt: none was given) for an option of `row`'s kind. `given` is
// the word as typed, `name` the option as typed without its value.
std::optional<std::string> valueError(const OptionRow& row,
                                      const std::optional<std::string_view>& value,
                                      const std::string& given, const std::string& name) {
  const std::string option = "--" + std::string(row.name);
  const bool missing = !value || value->empty();
  if (missing && !row.missingText.empty() && !(row.valueOptional && !value))
    return std::string(row.missingText);
  switch (row.argument) {
    case ArgumentKind::none:
      return std::nullopt;
    case ArgumentKind::device:
      if (missing) return "option '" + given + "' needs a device path";
      if (rfc2217::isRemoteAddress(std::string(*value))) {
        auto address = rfc2217::parseRemoteAddress(std::string(*value));
        if (auto* why = std::get_if<std::string>(&address))
          return "option '" + name + "': not a usable address: " + *why;
      }
      return std::nullopt;
    case ArgumentKind::file:
      if (missing) return "option '" + given + "' needs a file name";
      return std::nullopt;
    case ArgumentKind::reportTarget:
      if (missing) return "option '" + option + "' needs a file name (- for standard output)";
      return std::nullopt;
    case ArgumentKind::portNumber:
      if (missing || value->size() != 1 || (*value)[0] < '1' || (*value)[0] > '4')
        return "option '" + option + "' needs a port number 1..4";
      return std::nullopt;
    case ArgumentKind::word:
      if (!value && row.valueOptional) return std::nullopt;
      if (!value) return "option '" + given + "' needs " + wordList(row.words, "'");
      if (std::find(row.words.begin(), row.words.end(), *value) == row.words.end())
        return "option '" + option + "' takes only " + wordList(row.words, "'");
      return std::nullopt;
    case ArgumentKind::seconds:
    case ArgumentKind::wholeSeconds: {
      const bool whole = row.argument == ArgumentKind::wholeSeconds;
      const std::string range = (whole ? " needs whole seconds from " : " needs seconds from ") +
                                number(row.least) + " to " + number(row.most);
      if (missing) return "option '" + option + "'" + range;
      const std::string text(*value);
      char* end = nullptr;
      const double seconds = std::strtod(text.c_str(), &end);
      const bool digitsOnly = text.find_first_not_of("0123456789") == std::string::npos;
      if (*end != '\0' || (whole && !digitsOnly) || !(seconds >= row.least && seconds <= row.most))
        return "option '" + option + "'" + range;
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// Reads the words into `line` in order. The first error is kept, but the reading goes on to the
// end, so that an error is told in plugin form whenever the parser took --check.
class Reader {
 public:
  explicit Reader(std::span<const std::string_view> words) : words_(words) {}

  void read(CommandLine& line) {
    bool optionsEnded = false;
    for (next_ = 0; next_ < words_.size();) {
      const std::string_view word = words_[next_++];
      if (optionsEnded || word == "-" || !word.starts_with('-')) {
        positional_.push_back(word);
      } else if (word == "--") {
        optionsEnded = true;
      } else if (word.starts_with("--")) {
        readLong(line, word);
      } else {
        readShort(line, word);
      }
    }
    if (!error_ && !positional_.empty())
      error_ = "unexpected argument '" + shownText(positional_.front()) + "'";
  }

  const std::optional<std::string>& error() const { return error_; }
  bool tookCheck() const { return tookCheck_; }

 private:
  void readLong(CommandLine& line, std::string_view word) {
    const std::size_t equals = word.find('=');
    const std::string given = shownText(word);
    const std::string name = shownText(word.substr(0, equals));
    const Resolved resolved =
        resolveLong(word.substr(2, equals == word.npos ? word.npos : equals - 2));
    if (resolved.row == nullptr) {
      if (resolved.candidates.size() > 1) {
        std::vector<std::string_view> options;
        std::vector<std::string> spelled;
        for (std::string_view candidate : resolved.candidates)
          spelled.push_back("--" + std::string(candidate));
        for (const std::string& option : spelled) options.push_back(option);
        fail("option '" + name + "' is ambiguous: it may be " + wordList(options, ""));
      } else {
        fail("unknown option '" + given + "'");
      }
      return;
    }
    const OptionRow& row = *resolved.row;
    std::optional<std::string_view> value;
    if (equals != word.npos) {
      if (row.argument == ArgumentKind::none) {
        take(row);
        fail("option '" + name + "' takes no value");
        return;
      }
      value = word.substr(equals + 1);
    } else if (row.argument != ArgumentKind::none && !row.valueOptional && next_ < words_.size()) {
      value = words_[next_++];  // as every option parser does: even a word that starts with -
    }
    apply(line, row, value, given, name);
  }

  void readShort(CommandLine& line, std::string_view word) {
    for (std::size_t i = 1; i < word.size(); ++i) {
      const std::string name = shownText(std::string("-") + word[i]);
      const OptionRow* row = findShort(word[i]);
      if (row == nullptr) {
        fail("unknown option '" + name + "'");
        return;
      }
      std::optional<std::string_view> value;
      if (row->argument != ArgumentKind::none) {
        if (i + 1 < word.size()) {
          value = word.substr(i + 1);
        } else if (next_ < words_.size()) {
          value = words_[next_++];
        }
        apply(line, *row, value, name, name);
        return;
      }
      apply(line, *row, value, name, name);
    }
  }

  void apply(CommandLine& line, const OptionRow& row, const std::optional<std::string_view>& value,
             const std::string& given, const std::string& name) {
    take(row);
    if (auto wrong = valueError(row, value, given, name)) {
      fail(*wrong);
      return;
    }
    // The last of two would win unseen, and the first may be the one the user meant.
    if (!seen_.insert(&row).second) {
      fail("option '" + name + "' given twice");
      return;
    }
    if (!error_) row.store(line, value.value_or(std::string_view{}));
  }

  void take(const OptionRow& row) {
    if (row.name == "check") tookCheck_ = true;
  }

  void fail(std::string message) {
    if (!error_) error_ = std::move(message);
  }

  std::span<const std::string_view> words_;
  std::size_t next_ = 0;
  std::vector<std::string_view> positional_;
  std::set<const OptionRow*> seen_;
  std::optional<std::string> error_;
  bool tookCheck_ = false;
};

// The rules between options, once each is right on its own.
std::optional<std::string> combinationError(CommandLine& line) {
  if (line.check) line.batch = true;
  if (line.port && !line.batch) return "option '--port' needs --batch or --check";
  // A person at the keyboard ends the run; only an unattended one needs a bound.
  if (line.timeout && !line.batch) return "option '--timeout' needs --batch or --check";
  if (line.check && !line.timeout) line.timeout = kCheckTimeout;
  // Standard output under another of its names (/dev/stdout, /dev/fd/1) is standard output,
  // with the rules of "-", never a file to replace.
  if (line.report && namesStandardOutput(*line.report)) line.report = "-";
  if (line.check && line.report == "-")
    return "--check and --report=- both write to standard output";
  // The metrics go to a file a collector reads; standard output carries the run's own output.
  if (line.metricsPath == "-") return "option '--metrics' needs a file name, not -";
  if (namesStandardOutput(line.metricsPath))
    return "option '--metrics' needs a file name, not standard output";
  if (namesStandardOutput(line.logPath) && (line.check || line.report == "-"))
    return std::string(line.check ? "--check" : "--report=-") +
           " and --log=" + shownText(line.logPath) + " both write to standard output";
  // Naming a port is choosing the ports: the defaults behind the others may be anything (a UPS,
  // a GPS, a console cable) and must not get our AT. --ports=auto fills them on purpose.
  if (!line.autoPorts &&
      std::find(line.named.begin(), line.named.end(), true) != line.named.end()) {
    for (ComPort port : allComPorts())
      if (!line.named[port]) line.devices[port].clear();
  }
  // A replay plays the recorded ports; the port mapping is accepted and left unused.
  if (!line.replayPath.empty() && line.simulate)
    return "options '--replay' and '--simulate' cannot be combined";
  // An engine drops an argument whose macro is empty: a check of a host without its device
  // must not probe the default ports (a console, a UPS), but say what it lacks.
  const bool portNamed = std::find(line.named.begin(), line.named.end(), true) != line.named.end();
  if (line.check && !portNamed && !line.autoPorts && !line.simulate && line.replayPath.empty() &&
      !line.help && !line.version && !line.listDevices)
    return "name the modem's port (--com1=DEVICE .. --com4=DEVICE, or --ports=auto)";
  return std::nullopt;
}

}  // namespace

std::variant<CommandLine, UsageError> parseCommandLine(std::span<const std::string_view> words) {
  CommandLine line;
  Reader reader(words);
  reader.read(line);
  std::optional<std::string> error = reader.error();
  if (!error) error = combinationError(line);
  if (error) return UsageError{*error, reader.tookCheck()};
  return line;
}

std::variant<CommandLine, UsageError> parseCommandLine(int argc, const char* const* argv) {
  std::vector<std::string_view> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
  return parseCommandLine(words);
}

}  // namespace modemcheck
