#pragma once

#include <optional>
#include <string>

#include "report/run_outcome.h"

namespace modemcheck {

// What an unattended run learned of one port it was given, as monitoring reads it.
enum class PortFinding {
  notGiven,      // no device behind the port: the run was not asked about it
  modem,         // a modem answered there
  silent,        // the device opened, and nothing answered at any speed
  gone,          // the device is not there, or failed: the modem is gone
  couldNotLook,  // the port could not be used (held by another program, no permission, not a
                 // serial device): the check could not run there
};

PortFinding portFinding(const RunOutcome& outcome, ComPort port);

// The plugin status a finding gives a run that tested no modem: CRITICAL for a silent port and
// a modem gone, UNKNOWN where the check could not look.
int findingStatus(PortFinding finding);

// The port's outcome in words, for the line of each port: "answers at 1200, 2400, 9600 baud",
// "no answer at 300..9600", "in use by pid 4242 (pppd); left untouched".
std::string portFindingText(const RunOutcome& outcome, ComPort port);

}  // namespace modemcheck
