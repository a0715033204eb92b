#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serial/com_port.h"

namespace modemcheck {

// How an attempt to use a port ended, as the serial side found it without disturbing the device.
// The check only learns "opened or not"; the reasons are for the user, the log and the reports.
enum class PortState {
  opened,            // used by this run as asked
  available,         // looked at only (inspectPort): nothing known stands against its use
  notMapped,         // no device stands behind the port number
  missing,           // no such device
  permissionDenied,  // the device may not be opened by this user
  inUse,             // another program holds it (a lock file, an flock)
  staleLock,         // a lock file names a process that has ended; the file is left in place
  exclusive,         // another program holds it in exclusive mode
  notTerminal,       // not a terminal device
  systemConsole,     // the system console, a virtual console or the run's own terminal
  vanished,          // the device failed while open
  unsupported,       // the line settings asked for cannot be set
  failed,            // cannot be opened for another reason; `detail` gives the system's words
};

struct PortOutcome {
  PortState state = PortState::notMapped;
  std::string device;              // the path as the user gave it; empty when not mapped
  std::optional<pid_t> holderPid;  // the process that holds the device, where the system tells
  std::string holderCommand;       // that process's command name, where the system tells
  // What makes the state specific, as a phrase: "owned by group dialout, which you are not in",
  // "a FIFO", "lock file /var/lock/LCK..ttyACM0 names pid 4242, which is no longer running".
  std::string detail;
  // Said about a port that was used all the same, such as a lock file that could not be made.
  std::vector<std::string> notes;

  bool usable() const { return state == PortState::opened; }
};

// A stable identifier of the state for files that programs read ("in-use", "stale-lock", ...).
std::string_view stateName(PortState state);

// The reason in words: "in use by pid 4242 (pppd); left untouched".
std::string describeOutcome(const PortOutcome& outcome);

// "COM2 (/dev/ttyACM0): " and the reason; the device path and command names shown escaped, so
// a name cannot put control bytes on the user's terminal.
std::string reasonLine(ComPort port, const PortOutcome& outcome);

// Printable ASCII as is, every other byte as \xHH.
std::string escapedText(std::string_view text);

}  // namespace modemcheck
