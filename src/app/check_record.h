#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "app/identification.h"
#include "app/line_test_record.h"

namespace modemcheck {

// What one probe pass got back: the filtered text of the last line read and its ResponseCode.
struct ProbeAttempt {
  bool opened = false;  // the port could be opened at this speed
  std::string responseText;
  std::int16_t responseCode = 0;
};

// The carrier-detect test as it ended: the response that ended the wait for NO CARRIER (or the
// ERROR that stopped the test before it), and the carrier line as the port read it.
struct CarrierTestRecord {
  bool stoppedByError = false;  // ERROR to the result settings: no verdict
  std::int16_t responseCode = 0;
  std::optional<bool> carrierLost{};  // empty when the test stopped before reading it
  bool successful = false;
  // With --answer-wait: the seconds asked for with ATS7, and whether the modem refused them
  // (ERROR), so that the test waited as long as the modem's own setting.
  std::optional<int> answerWait{};
  bool answerWaitRefused = false;
  double waitBound = 60.0;  // how long the test waited for NO CARRIER at most
  // The modem refused the answer wait and the run's bound cut the wait short of the 60 seconds:
  // without NO CARRIER by then, the test has no verdict.
  bool waitCut = false;
};

struct DtrTestRecord {
  std::int16_t responseCode = 0;  // the first response after DTR dropped
  bool followsDtr = false;
};

// What the check found at each step beyond what its shared state keeps, written as each step
// ends, for whoever reports on the run afterwards. A step cut short leaves its entry empty.
struct CheckRecord {
  // [port 1..4][baud index 1..4], as OkTable.
  std::array<std::array<std::optional<ProbeAttempt>, 5>, 5> probes{};
  std::optional<double> probeStarted;  // monotonic seconds
  std::optional<double> probeEnded;
  bool modemsListed = false;  // the list of modems (or the no-modem screen) came up
  bool portChosen = false;    // the port question was answered
  bool chosenPortOpened = false;
  std::optional<CarrierTestRecord> carrierTest;
  std::optional<DtrTestRecord> dtrTest;
  std::optional<IdentificationRecord> identification;  // with --identify, once asked
  bool lineTestBegun = false;                          // with --line-test, once it began
  std::optional<LineTestRecord> lineTest;              // with --line-test, once it ended
};

}  // namespace modemcheck
