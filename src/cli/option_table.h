#pragma once

#include <span>
#include <string_view>

namespace modemcheck {

struct CommandLine;

// What an option takes after it. The parser checks the value by its kind and says what is wrong
// in the same words for every option of that kind.
enum class ArgumentKind {
  none,          // a switch: --simulate
  device,        // a device path or an rfc2217:// address: --com1=/dev/ttyUSB0
  file,          // a file name: --log=FILE
  reportTarget,  // a file name, or - for standard output: --report=FILE
  portNumber,    // a COM port number 1..4: --port=2
  word,          // one of the words in `words`: --ports=auto
  seconds,       // a number of seconds from `least` to `most`: --timeout=12.5
  wholeSeconds,  // whole seconds from `least` to `most`: --answer-wait=30
};

// One option of the command line: everything the program knows about it, in one place.
struct OptionRow {
  std::string_view name;  // the long name, without the leading --
  char shortName;         // the one-letter form (-h), or 0
  ArgumentKind argument;
  // Where the checked value goes; for a switch, `value` is empty.
  void (*store)(CommandLine& line, std::string_view value);
  std::span<const std::string_view> words = {};  // the values a `word` option accepts
  // The value may be left off (--list, --list=json); it is then given only after '='.
  bool valueOptional = false;
  double least = 0;  // the range of a `seconds` or `wholeSeconds` value
  double most = 0;
  // What the error says when the value is missing, instead of the words of its kind.
  std::string_view missingText = {};
};

// Every option the program takes. To add one: a row in option_table.cpp and its member in
// CommandLine (command_line.h); then name it in --help (usage_text.cpp), README's option table,
// the man page (man/) and the completion (completions/), which tests keep in step.
std::span<const OptionRow> optionTable();

}  // namespace modemcheck
