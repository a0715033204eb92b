/*
 * Cuts a command line into commands in one pass from left to right. A cursor hands out upper-case
 * characters with the spaces already skipped, so the grammar sees neither case nor gaps. The first
 * character of a command picks the branch that reads it, and one malformed command discards the
 * whole list, so a caller never gets half of a line that does not parse.
 */
#include "simulated/at_command_parser.h"

#include <algorithm>
#include <cctype>

namespace modemcheck {
namespace {

// Values this large are out of range for every command; saturating keeps a long run of digits
// from overflowing while still being rejected.
constexpr int kSaturated = 100000;

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  bool atEnd() {
    skipSpaces();
    return pos_ >= text_.size();
  }

  char peek() {
    skipSpaces();
    // The '\0' at the end of the text matches no letter, digit or sign, so the loops and tests
    // built on peek() stop there by themselves.
    return pos_ < text_.size() ? upper(text_[pos_]) : '\0';
  }

  char next() {
    const char c = peek();
    if (pos_ < text_.size()) ++pos_;
    return c;
  }

  // Gives 0 when no digit follows, so "E" and "E0" read alike. Spaces between digits vanish too:
  // "S1 2?" asks for register 12.
  int number() {
    int value = 0;
    while (std::isdigit(static_cast<unsigned char>(peek()))) {
      // The largest intermediate value is 100000 * 10 + 9, which an int holds.
      value = std::min(kSaturated, value * 10 + (next() - '0'));
    }
    return value;
  }

 private:
  static char upper(char c) {
    return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }

  void skipSpaces() {
    while (pos_ < text_.size() && text_[pos_] == ' ') ++pos_;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

bool isLetter(char c) {
  return c >= 'A' && c <= 'Z';
}

}  // namespace

std::optional<std::vector<AtCommand>> parseCommandLine(std::string_view text) {
  Reader reader(text);
  std::vector<AtCommand> commands;
  while (!reader.atEnd()) {
    AtCommand command;
    const char first = reader.next();
    if (first == '&') {
      const char letter = reader.next();
      if (!isLetter(letter)) return std::nullopt;
      command.name = {'&', letter};
      command.number = reader.number();
    } else if (first == '+') {
      command.name = "+";
      while (isLetter(reader.peek())) command.name += reader.next();
      if (command.name.size() == 1) return std::nullopt;
      if (reader.peek() == '?') {
        reader.next();
        command.form = AtCommand::Form::Query;
      } else if (reader.peek() == '=') {
        reader.next();
        if (reader.peek() == '?') {
          reader.next();
          command.form = AtCommand::Form::Test;
        } else {
          command.form = AtCommand::Form::Assign;
          command.value = reader.number();
        }
      }
      // "+GMI;E1" gives two commands, while "+FCLASS=1E0" is refused because the E follows without
      // a ";".
      if (!reader.atEnd() && reader.next() != ';') return std::nullopt;
    } else if (first == 'S') {
      command.name = "S";
      command.number = reader.number();
      // For a bare "S7" this is '\0', which ends in the refusal below.
      const char form = reader.next();
      if (form == '=') {
        command.form = AtCommand::Form::Assign;
        command.value = reader.number();
      } else if (form == '?') {
        command.form = AtCommand::Form::Query;
      } else {
        return std::nullopt;
      }
    } else if (first == 'D') {
      command.name = "D";
      while (!reader.atEnd()) command.dial += reader.next();
    } else if (isLetter(first)) {
      command.name = std::string(1, first);
      command.number = reader.number();
    } else {
      return std::nullopt;
    }
    commands.push_back(command);
    if (command.name == "A") break;
  }
  return commands;
}

}  // namespace modemcheck
