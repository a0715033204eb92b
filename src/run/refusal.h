#pragma once

#include <string>

namespace modemcheck {

// A run that must not start: what is wrong, and the status it ends with. Every refusal is said
// one way (sayRefusal), whether the option parser, an output that cannot be made or the replayed
// log found it.
struct Refusal {
  std::string message;
  int status;  // without --check; under it, UNKNOWN
  // The command line is at fault (a wrong option, a file it names that cannot be made): the
  // help line follows the message.
  bool commandLineAtFault = true;
};

// Says `refusal`: under --check as the one UNKNOWN line a monitoring system reads (status 3),
// otherwise on standard error, with the help line where the command line is at fault. Returns
// the status to exit with.
int sayRefusal(const Refusal& refusal, bool check);

}  // namespace modemcheck
