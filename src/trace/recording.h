#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serial/com_port.h"
#include "serial/serial_line.h"

namespace modemcheck {

// A run as its log recorded it, read back. Times are seconds since the log began; `line` is
// the line of the log file a record came from, for messages that point at it.

// What a device did on its own after the check last told it something: bytes a read found, bytes
// it sent that were counted but not written down, a reading of its input lines, the output lines
// it had when opened, why its open failed or that it vanished (a why with its holder, detail and
// notes).
struct RecordedObservation {
  enum class Kind { bytes, leftOut, lines, found, why, holder, detail, note };
  Kind kind = Kind::bytes;
  double at = 0.0;
  long line = 0;
  std::string bytes;      // bytes: what the read found; why: the reason in words; holder: its
                          // command; detail, note: the text
  std::string state;      // why: the port state's name
  long pid = -1;          // holder: its pid
  std::size_t count = 0;  // leftOut: how many bytes; `at` is when the last of them was read
  std::size_t carriageReturns = 0;    // leftOut: how many of them were CR
  double firstAt = 0.0;               // leftOut: when the first of them was read
  bool carrier = true;                // lines: carrier detect as the check saw it
  std::optional<ModemInputs> inputs;  // lines: all four, where the device reports them
  ModemLines found;                   // found
};

// What the check told a device: open it, set its output lines, send bytes, close it; with
// what the device did afterwards, until the next of these.
struct RecordedStimulus {
  enum class Kind { open, set, send, close };
  Kind kind = Kind::open;
  double at = 0.0;
  long line = 0;
  LineSettings settings;  // open
  bool opened = false;    // open
  std::string state;      // open that failed: the port state's name, where known
  ModemLines lines;       // set
  std::string bytes;      // send
  std::vector<RecordedObservation> observations;
};

// From one open to its close (or the end of the run). The open is the first stimulus.
struct RecordedSession {
  std::vector<RecordedStimulus> stimuli;
};

struct RecordedPort {
  enum class Behind { nothing, device, simulated };
  Behind behind = Behind::nothing;
  std::string device;
  std::vector<RecordedSession> sessions;
};

struct RecordedKey {
  double at = 0.0;
  long line = 0;
  std::string key;
};

// A record that a replay must make the same: a stimulus, a verdict, the end.
struct ComparedRecord {
  long line = 0;
  double at = 0.0;
  std::string text;  // the record without its time
};

// Something the reader passed over on its way to the run, for the user: a line it skipped.
struct LogNote {
  long line = 0;
  std::string message;
};

struct Recording {
  std::string version;
  int format = 0;                      // the layout of its records
  std::vector<std::string> arguments;  // the recorded run's command line
  double daySeconds = 0.0;             // the local time of day at which the log began
  int width = 80;
  int height = 25;
  bool plainOutput = false;
  bool keysStream = false;
  PortTable<RecordedPort> ports;
  std::vector<RecordedKey> keys;
  std::optional<double> inputEndAt;
  std::optional<double> signalAt;
  int signal = 0;
  int status = 0;
  double endAt = 0.0;
  std::vector<ComparedRecord> compared;
  long startLine = 0;  // the run's first line (a file may hold several runs: this is the last)
  long endLine = 0;
  std::vector<LogNote> notes;
};

}  // namespace modemcheck
