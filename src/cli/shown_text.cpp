#include "cli/shown_text.h"

#include "serial/port_outcome.h"

namespace modemcheck {

// The same escaping as every other text from outside that reaches the screen.
std::string shownText(std::string_view text) {
  return escapedText(text);
}

}  // namespace modemcheck
