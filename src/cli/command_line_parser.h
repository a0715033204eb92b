#pragma once

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "cli/command_line.h"

namespace modemcheck {

// A command line that cannot be run: one line saying what is wrong.
struct UsageError {
  std::string message;
  // The option parser took --check: the error goes to a monitoring system, as its one line.
  bool pluginForm = false;
};

// The words after the program's name.
std::variant<CommandLine, UsageError> parseCommandLine(std::span<const std::string_view> words);
std::variant<CommandLine, UsageError> parseCommandLine(int argc, const char* const* argv);

}  // namespace modemcheck
