/*
 * Defines the options the program accepts as rows of data, each pairing a name and a kind of
 * argument with a small function that writes the value into CommandLine. The parser finds a row by
 * name, checks the value against the row's kind, words and range, and only then calls its store
 * function. The store functions therefore convert without checking, and rules between options are
 * left to the parser.
 */
#include "cli/option_table.h"

#include <array>
#include <cstdlib>
#include <string>

#include "cli/command_line.h"

namespace modemcheck {
namespace {

// The rows hold spans over these word arrays, not copies, so the arrays need to live as long as
// the table does.
constexpr std::array<std::string_view, 1> kPortsWords{"auto"};
constexpr std::array<std::string_view, 1> kListWords{"json"};
constexpr std::array<std::string_view, 4> kSimulatedLineWords{"dial-tone", "no-line", "busy",
                                                              "blind"};

// A value the parser has checked to be a number of seconds.
double secondsIn(std::string_view value) {
  // Copied into a string first because a string_view need not end in a null character, which
  // strtod relies on to stop.
  return std::strtod(std::string(value).c_str(), nullptr);
}

// A device for COM1..COM4 in the order of the table: --com1 is the first row.
template <int port>
void storeDevice(CommandLine& line, std::string_view value) {
  // fromNumber, not ComPort{port}: clang 14 crashes on a consteval call in a template.
  constexpr ComPort com = *ComPort::fromNumber(port);
  // The port is a constant expression, so a number that fromNumber rejects stops the build instead
  // of failing at run time.
  line.devices[com] = std::string(value);
  // Marks the port as the user's own choice. The parser later clears the default device of each
  // port left unmarked, unless --ports=auto was given.
  line.named[com] = true;
}

// An exact name wins over an abbreviation, so --port is accepted although --ports begins with it,
// while --ver is refused because it fits both --version and --verbose. A new row can thus make a
// short form that used to work ambiguous. Rows written without member names depend on the member
// order of OptionRow.
constexpr std::array kRows{
    OptionRow{"com1", 0, ArgumentKind::device, storeDevice<1>},
    OptionRow{"com2", 0, ArgumentKind::device, storeDevice<2>},
    OptionRow{"com3", 0, ArgumentKind::device, storeDevice<3>},
    OptionRow{"com4", 0, ArgumentKind::device, storeDevice<4>},
    OptionRow{"simulate", 0, ArgumentKind::word,
              [](CommandLine& line, std::string_view value) {
                line.simulate = true;
                // The value is empty only for a bare --simulate, since the parser rejects
                // "--simulate=" as not one of the words; the default line, dial-tone, then stays
                // in force.
                if (!value.empty()) line.simulatedLine = std::string(value);
              },
              kSimulatedLineWords, true},
    OptionRow{"help", 'h', ArgumentKind::none,
              [](CommandLine& line, std::string_view) { line.help = true; }},
    OptionRow{"version", 'V', ArgumentKind::none,
              [](CommandLine& line, std::string_view) { line.version = true; }},
    OptionRow{"batch", 0, ArgumentKind::none,
              [](CommandLine& line, std::string_view) { line.batch = true; }},
    OptionRow{"check", 0, ArgumentKind::none,
              [](CommandLine& line, std::string_view) { line.check = true; }},
    OptionRow{"port", 0, ArgumentKind::portNumber,
              [](CommandLine& line, std::string_view value) { line.port = value[0] - '0'; }},
    OptionRow{"list", 0, ArgumentKind::word,
              [](CommandLine& line, std::string_view value) {
                line.listDevices = true;
                // The only word that passes the check is json, so any value at all means JSON and
                // a bare --list means the plain form.
                line.listJson = !value.empty();
              },
              kListWords, true},
    OptionRow{"ports", 0, ArgumentKind::word,
              [](CommandLine& line, std::string_view) { line.autoPorts = true; }, kPortsWords},
    OptionRow{"report", 0, ArgumentKind::reportTarget,
              [](CommandLine& line, std::string_view value) { line.report = std::string(value); }},
    OptionRow{"verbose", 'v', ArgumentKind::none,
              [](CommandLine& line, std::string_view) { line.verbose = true; }},
    OptionRow{"identify", 0, ArgumentKind::none,
              [](CommandLine& line, std::string_view) { line.identify = true; }},
    OptionRow{"line-test", 0, ArgumentKind::none,
              [](CommandLine& line, std::string_view) { line.lineTest = true; }},
    OptionRow{"log", 0, ArgumentKind::file,
              [](CommandLine& line, std::string_view value) { line.logPath = std::string(value); }},
    OptionRow{
        "replay", 0, ArgumentKind::file,
        [](CommandLine& line, std::string_view value) { line.replayPath = std::string(value); }},
    OptionRow{
        .name = "timeout",
        .shortName = 't',
        .argument = ArgumentKind::seconds,
        .store = [](CommandLine& line, std::string_view value) { line.timeout = secondsIn(value); },
        .least = 1,
        .most = 86400},
    OptionRow{.name = "answer-wait",
              .shortName = 0,
              .argument = ArgumentKind::wholeSeconds,
              .store =
                  [](CommandLine& line, std::string_view value) {
                    // The cast loses nothing: the parser has let through digits only, within 1 to
                    // 255, so "30" becomes 30.0 and then 30.
                    line.answerWait = static_cast<int>(secondsIn(value));
                  },
              .least = 1,
              .most = 255},
    OptionRow{.name = "metrics",
              .shortName = 0,
              .argument = ArgumentKind::file,
              .store = [](CommandLine& line,
                          std::string_view value) { line.metricsPath = std::string(value); },
              .missingText = "option '--metrics' needs a file name"},
};

}  // namespace

// Hands out a view of the one static table. The parser keeps pointers to rows and recognises an
// option given twice by its row's address, so every call has to return the same rows.
std::span<const OptionRow> optionTable() {
  return kRows;
}

}  // namespace modemcheck
