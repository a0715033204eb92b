/*
 * Checks how the parser turns a list of words into either a CommandLine or a UsageError, and that
 * the help text keeps up with the option table. Two tables of rows drive most of it: one lists
 * command lines that must be refused, with the exact message expected, the other lists command
 * lines that must be accepted, with a condition on the result. Every row goes through the same
 * parse helper and becomes a test case of its own. The last test walks the option table instead
 * and looks up each entry in the usage text.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command_line_parser.h"
#include "cli/option_table.h"
#include "cli/usage_text.h"

namespace modemcheck {
namespace {

// Takes the words without a program name: an empty list stands for a command line with no
// arguments, as the first accepted row uses it.
std::variant<CommandLine, UsageError> parse(const std::vector<std::string>& words) {
  // The views point into the caller's strings and copy nothing. Words is taken by reference, so
  // that text outlives this call; with a by-value parameter, a view kept in the result would
  // dangle after the return.
  std::vector<std::string_view> views(words.begin(), words.end());
  return parseCommandLine(views);
}

// One refused command line. The message is compared as a whole, so a change to the parser's
// wording has to be made in these rows too.
struct ErrorCase {
  std::vector<std::string> words;
  std::string message;
  // True when the parser took some word as --check, wherever the error lies. {"--bogus",
  // "--check"} expects true although the error comes first, and so does the abbreviation --che.
  // {"--", "--check", "x"} expects false, because after -- the word is a plain argument.
  bool pluginForm;
};

// Rebuilds the command line as one string for the test output, without quoting: {"--com4",
// "--check"} gives "--com4 --check".
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  // The separator is empty while nothing has been collected, so the text gets no leading space.
  // The parentheses matter, since + binds tighter than the conditional operator.
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in the namespace of ErrorCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const ErrorCase& row, std::ostream* out) {
  *out << "'" << joined(row.words) << "'";
}

// Empty because the rows need no set-up. It gives TEST_P the parameter type, and its name ties the
// test body to the table instantiated below.
class CommandLineErrors : public testing::TestWithParam<ErrorCase> {};

TEST_P(CommandLineErrors, SaysWhatIsWrongAndWhereItGoes) {
  const ErrorCase& row = GetParam();
  auto parsed = parse(row.words);
  // ASSERT rather than EXPECT: it leaves the test when the parse succeeded, where
  // std::get<UsageError> below would throw std::bad_variant_access.
  ASSERT_TRUE(std::holds_alternative<UsageError>(parsed)) << "parsed without an error";
  EXPECT_EQ(std::get<UsageError>(parsed).message, row.message);
  EXPECT_EQ(std::get<UsageError>(parsed).pluginForm, row.pluginForm);
}

// Rows are told apart by their index in the generated test names, so inserting one renumbers those
// after it. Messages about duplicates use the full long name, whatever was typed: -h then --help
// reports '--help'. Some rows hold two mistakes and fix which one is reported: {"extra",
// "--bogus"} must name the unknown option, not the stray argument before it.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineErrors,
    testing::Values(
        // Duplicates, also when spelled differently.
        ErrorCase{{"--simulate", "--simulate"}, "option '--simulate' given twice", false},
        ErrorCase{{"-h", "--help"}, "option '--help' given twice", false},
        ErrorCase{{"--com1=/a", "--com1", "/b"}, "option '--com1' given twice", false},
        ErrorCase{{"--verb", "--verbose"}, "option '--verbose' given twice", false},
        // A missing argument, and a value for a switch.
        ErrorCase{{"--com4"}, "option '--com4' needs a device path", false},
        ErrorCase{{"--log="}, "option '--log=' needs a file name", false},
        ErrorCase{
            {"--report"}, "option '--report' needs a file name (- for standard output)", false},
        ErrorCase{{"--ports"}, "option '--ports' needs 'auto'", false},
        ErrorCase{{"--ports=manual"}, "option '--ports' takes only 'auto'", false},
        ErrorCase{{"--list=xml"}, "option '--list' takes only 'json'", false},
        // An optional value is given only after '=': the next word is an argument.
        ErrorCase{{"--list", "json"}, "unexpected argument 'json'", false},
        ErrorCase{{"--batch", "--port=0"}, "option '--port' needs a port number 1..4", false},
        ErrorCase{{"--batch", "--port", "12"}, "option '--port' needs a port number 1..4", false},
        ErrorCase{{"--simulate=yes"},
                  "option '--simulate' takes only 'dial-tone', 'no-line', 'busy' or 'blind'",
                  false},
        ErrorCase{{"--line-test=yes"}, "option '--line-test' takes no value", false},
        ErrorCase{{"--com1=rfc2217://host"},
                  "option '--com1': not a usable address: no port after the host",
                  false},
        // Numbers of seconds, each in its range.
        ErrorCase{{"--batch", "--timeout=nan"},
                  "option '--timeout' needs seconds from 1 to 86400",
                  false},
        ErrorCase{{"--batch", "--timeout", "0.5"},
                  "option '--timeout' needs seconds from 1 to 86400",
                  false},
        ErrorCase{{"--answer-wait=+5"},
                  "option '--answer-wait' needs whole seconds from 1 to 255",
                  false},
        ErrorCase{{"--answer-wait", "1e2"},
                  "option '--answer-wait' needs whole seconds from 1 to 255",
                  false},
        ErrorCase{{"--timeout=30"}, "option '--timeout' needs --batch or --check", false},
        // The one-letter forms the plugin conventions use are the same options.
        ErrorCase{{"--check", "-t"}, "option '--timeout' needs seconds from 1 to 86400", true},
        ErrorCase{{"--check", "-t0"}, "option '--timeout' needs seconds from 1 to 86400", true},
        ErrorCase{{"--check", "-t", "5", "--timeout=6"}, "option '--timeout' given twice", true},
        // A check that names no port would probe the default ports: an engine leaves out an
        // argument whose macro is empty.
        ErrorCase{{"--check"},
                  "name the modem's port (--com1=DEVICE .. --com4=DEVICE, or --ports=auto)",
                  true},
        ErrorCase{{"--check", "-t", "20", "--port=2", "--verbose"},
                  "name the modem's port (--com1=DEVICE .. --com4=DEVICE, or --ports=auto)",
                  true},
        ErrorCase{{"-v", "--verbose"}, "option '--verbose' given twice", false},
        ErrorCase{{"--metrics="}, "option '--metrics' needs a file name", false},
        // Abbreviations: a unique one is the option, an ambiguous one names the candidates.
        ErrorCase{
            {"--rep=x"}, "option '--rep' is ambiguous: it may be --report or --replay", false},
        ErrorCase{{"--com=/dev/x"},
                  "option '--com' is ambiguous: it may be --com1, --com2, --com3 or --com4",
                  false},
        ErrorCase{{"--c"},
                  "option '--c' is ambiguous: it may be --com1, --com2, --com3, --com4 or --check",
                  false},
        ErrorCase{
            {"--ver"}, "option '--ver' is ambiguous: it may be --version or --verbose", false},
        ErrorCase{{"--bogus"}, "unknown option '--bogus'", false},
        ErrorCase{{"-x"}, "unknown option '-x'", false},
        ErrorCase{{"-hx"}, "unknown option '-x'", false},
        // -- ends the options: what follows is an argument, even when it looks like an option.
        ErrorCase{{"--", "--help"}, "unexpected argument '--help'", false},
        ErrorCase{{"-"}, "unexpected argument '-'", false},
        ErrorCase{{"extra", "--bogus"}, "unknown option '--bogus'", false},
        // The --check forms: only an option the parser took as --check makes the plugin form.
        ErrorCase{{"--com1=A", "--com2=B", "--com3=C", "--com4", "--check", "--bogus"},
                  "unknown option '--bogus'",
                  false},
        ErrorCase{{"--bogus", "--check"}, "unknown option '--bogus'", true},
        ErrorCase{{"--check=1"}, "option '--check' takes no value", true},
        ErrorCase{{"--che", "--port=7"}, "option '--port' needs a port number 1..4", true},
        ErrorCase{{"--check", "--report=-"},
                  "--check and --report=- both write to standard output",
                  true},
        ErrorCase{{"--", "--check", "x"}, "unexpected argument '--check'", false},
        // Policy between options.
        ErrorCase{{"--port=2"}, "option '--port' needs --batch or --check", false},
        ErrorCase{{"--replay=x", "--simulate"},
                  "options '--replay' and '--simulate' cannot be combined",
                  false},
        // Bytes that could act on a terminal are shown escaped.
        ErrorCase{{"--\x1b[2J"}, "unknown option '--\\x1B[2J'", false},
        ErrorCase{{"--com1=\x1b]0;x\a=y", "--com1=z"}, "option '--com1' given twice", false},
        ErrorCase{{"-\x07"}, "unknown option '-\\x07'", false},
        ErrorCase{{"caf\xc3\xa9"}, "unexpected argument 'caf\\xC3\\xA9'", false}));

// One accepted command line, with a condition that its parsed result must meet.
struct GoodCase {
  std::vector<std::string> words;
  // A predicate rather than a whole expected CommandLine, so a row checks just the fields it is
  // about and a new field leaves the others untouched. It must be set, as calling an empty
  // std::function throws.
  std::function<bool(const CommandLine&)> holds;
  std::string what;
};

void PrintTo(const GoodCase& row, std::ostream* out) {
  *out << "'" << joined(row.words) << "'";
}

// Separate from CommandLineErrors because a parameterized fixture has one parameter type, and this
// one runs on GoodCase rows.
class CommandLineTaken : public testing::TestWithParam<GoodCase> {};

TEST_P(CommandLineTaken, PutsEachValueInItsPlace) {
  const GoodCase& row = GetParam();
  auto parsed = parse(row.words);
  // The streamed message is evaluated only when the assertion fails, and then the variant does
  // hold a UsageError, so this std::get cannot throw.
  ASSERT_TRUE(std::holds_alternative<CommandLine>(parsed)) << std::get<UsageError>(parsed).message;
  // A false predicate says nothing about which field was wrong, so the row's description is added
  // to the failure.
  EXPECT_TRUE(row.holds(std::get<CommandLine>(parsed))) << row.what;
}

// Several rows depend on how words are split. In {"-vt", "20"} v is a switch, so t is read next;
// nothing follows it in its word, so it takes "20". In "-t12.5" the rest of the word is the value.
// An abbreviation needs enough letters to be unique: --vers is accepted as --version, while --ver
// is refused above because --verbose fits too.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineTaken,
    testing::Values(
        GoodCase{
            {},
            [](const CommandLine& l) { return l.devices[ComPort{1}] == "/dev/ttyS0" && !l.batch; },
            "the default mapping"},
        GoodCase{{"--com2", "/dev/pts/7"},
                 [](const CommandLine& l) {
                   // Naming one port drops the default mapping: port 1, which is /dev/ttyS0 with
                   // no arguments, must now be empty.
                   return l.devices[ComPort{2}] == "/dev/pts/7" && l.named[ComPort{2}] &&
                          l.devices[ComPort{1}].empty() && l.devices[ComPort{4}].empty();
                 },
                 "a named port leaves the others unmapped"},
        GoodCase{{"--com2=/dev/pts/7", "--ports=auto"},
                 [](const CommandLine& l) {
                   // Unlike the row before, port 1 keeps its default device here although --com2
                   // was named, because --ports=auto is also given.
                   return l.autoPorts && l.devices[ComPort{1}] == "/dev/ttyS0";
                 },
                 "--ports=auto keeps the ports not named to be filled"},
        GoodCase{
            {"--com4", "--check"},
            [](const CommandLine& l) { return l.devices[ComPort{4}] == "--check" && !l.check; },
            "the word after --com4 is its device"},
        GoodCase{{"--che", "--port", "3", "--com3=/dev/pts/7"},
                 [](const CommandLine& l) { return l.check && l.batch && l.port == 3; },
                 "--check is a batch run; --port takes the next word"},
        GoodCase{{"-hV"},
                 [](const CommandLine& l) { return l.help && l.version; },
                 "short options together"},
        GoodCase{{"--sim", "--vers"},
                 [](const CommandLine& l) { return l.simulate && l.version; },
                 "unique abbreviations"},
        GoodCase{{"--report=-", "--log", "run.log", "--replay=old.log"},
                 [](const CommandLine& l) {
                   // The "-" is stored as it stands. --log takes the next word while the other two
                   // use '=', so both ways of giving a value are covered.
                   return l.report == "-" && l.logPath == "run.log" && l.replayPath == "old.log";
                 },
                 "the file options"},
        GoodCase{{"--list", "--identify", "--verbose"},
                 [](const CommandLine& l) {
                   // With a bare --list the JSON flag stays false, and --identify after it is
                   // still read as an option of its own.
                   return l.listDevices && !l.listJson && l.identify && l.verbose;
                 },
                 "the switches"},
        GoodCase{{"--check", "--com1=/dev/ttyACM0"},
                 [](const CommandLine& l) { return l.timeout == kCheckTimeout; },
                 "--check has a bound of its own"},
        // A check whose port is chosen some other way than by --comN.
        GoodCase{{"--check", "--ports=auto"},
                 [](const CommandLine& l) { return l.check && l.autoPorts; },
                 "--check on the ports found"},
        GoodCase{{"--check", "--simulate"},
                 [](const CommandLine& l) { return l.check && l.simulate; },
                 "--check of the simulated modem"},
        GoodCase{{"--check", "--replay=run.log"},
                 [](const CommandLine& l) { return l.check && l.replayPath == "run.log"; },
                 "--check of a recorded run"},
        GoodCase{{"--check", "--help"},
                 [](const CommandLine& l) { return l.check && l.help; },
                 "--help with --check"},
        GoodCase{{"--batch", "--timeout", "12.5", "--answer-wait=255", "--metrics", "m.prom"},
                 [](const CommandLine& l) {
                   // 12.5 has an exact binary form, so comparing with == is sound; a value such as
                   // 0.1 would need more care. 255 is the upper end of the range accepted for
                   // --answer-wait.
                   return l.timeout == 12.5 && l.answerWait == 255 && l.metricsPath == "m.prom";
                 },
                 "the monitoring options"},
        GoodCase{{"--check", "-vt", "20", "--com1=/dev/ttyACM0"},
                 [](const CommandLine& l) { return l.verbose && l.timeout == 20; },
                 "-v is --verbose, -t takes the next word as --timeout"},
        GoodCase{{"--batch", "-t12.5"},
                 [](const CommandLine& l) { return l.timeout == 12.5; },
                 "-t takes the rest of its word"},
        GoodCase{{"--list=json"},
                 [](const CommandLine& l) { return l.listDevices && l.listJson; },
                 "an optional value"}));

// --help names every option of the table, short forms too: an option nobody can find is as
// good as none.
TEST(OptionTable, EveryOptionIsInTheHelp) {
  const std::string help = usageText("modemcheck");
  for (const OptionRow& row : optionTable()) {
    // EXPECT keeps the loop going, so one run reports all the options missing from the help, each
    // by name.
    EXPECT_NE(help.find("--" + std::string(row.name)), std::string::npos) << row.name;
    // A zero shortName marks an option without a one-letter form.
    if (row.shortName != 0) {
      // Ties the help to one layout, such as "-t, --timeout". The std::string around "-" is
      // needed: adding a char to a string literal would move the pointer instead of appending the
      // letter.
      EXPECT_NE(help.find(std::string("-") + row.shortName + ", --" + std::string(row.name)),
                std::string::npos)
          << row.name;
    }
  }
}

}  // namespace
}  // namespace modemcheck
