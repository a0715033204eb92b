#include "cli/shown_text.h"

#include <cstdio>

namespace modemcheck {

std::string shownText(std::string_view text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c >= 32 && c <= 126) {
      shown.push_back(static_cast<char>(c));
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      shown += escaped;
    }
  }
  return shown;
}

}  // namespace modemcheck
