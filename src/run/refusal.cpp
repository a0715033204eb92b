/*
 * Splits on --check: the message goes to standard output as a plugin line and refusal.status is
 * ignored, or to standard error with that status returned.
 */
#include "run/refusal.h"

#include <cstdio>

#include "cli/exit_status.h"
#include "cli/usage_text.h"
#include "report/plugin_line.h"

namespace modemcheck {

int sayRefusal(const Refusal& refusal, bool check) {
  if (check) {
    std::fputs(pluginUsageError(refusal.message).line.c_str(), stdout);
    return kPluginUnknown;
  }
  std::fprintf(stderr, "modemcheck: %s\n", refusal.message.c_str());
  if (refusal.commandLineAtFault) std::fprintf(stderr, "%s\n", kTryHelpLine);
  return refusal.status;
}

}  // namespace modemcheck
