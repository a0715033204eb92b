#pragma once

#include <string>

namespace modemcheck {

// What --help shows: every option of the table and the exit statuses.
std::string usageText(const char* program);
// What --version shows.
std::string versionText();
// The second line of a usage error, after the one that says what is wrong.
inline constexpr const char* kTryHelpLine = "Try 'modemcheck --help' for more information.";

}  // namespace modemcheck
