#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modemcheck {

// One command of an AT command line, as written; whether it is known and its values are in range
// is for the modem to judge.
struct AtCommand {
  enum class Form {
    Plain,   // a name and an optional number: "E0", "H", "&C1"
    Assign,  // "S7=30"
    Query,   // "S7?", "+FCLASS?"
    Test,    // "+FCLASS=?": which values the command takes
  };

  std::string name;  // upper case: "E", "S", "&F", "+GMI"
  int number = 0;    // the digits after the name (the register for S); 0 when there are none
  Form form = Form::Plain;
  int value = 0;  // the value of an Assign
  // The dial string of D, as written after the D (modifiers and a closing ";" included).
  std::string dial{};

  friend bool operator==(const AtCommand&, const AtCommand&) = default;
};

// Splits the text after "AT" into its commands, in either case, spaces ignored. "A" (answer) ends
// the line: what follows it is not read; "D" (dial) takes the rest of the line as its dial string.
// An extended command ("+" and letters) runs to the end of the line or a ";". Empty when the text
// holds something no command starts with, "&" or "+" without a letter, or an S without "=" or "?".
std::optional<std::vector<AtCommand>> parseCommandLine(std::string_view text);

}  // namespace modemcheck
