#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "app/modem_check.h"

namespace modemcheck::bench {

// One line of the results table.
struct Row {
  std::string measure;
  std::string value;
  std::string goal;  // empty: reported, no goal
  bool met = true;
};

// The probe of four ports with nothing behind them, on the real clock: CPU per second of waiting
// and how exactly the pauses and the whole probe keep to their timeline.
std::vector<Row> measureProbe();

// The built program's probe of four empty pseudo-terminals beside the reference pass on four of
// its own, each in a process of its own: the CPU per second of waiting of each, and their ratio.
std::vector<Row> measureProbeCost();

// From a reply written on a pseudo-terminal to the reader recognising it; the median, in
// seconds, goes to `median` when it was measured in full.
std::vector<Row> measureRecognitionLatency(double* median = nullptr);
// The same through ser2net in front of the pseudo-terminal, and its ratio to `localMedian` (the
// pty's median of the same run; 0 when there is none).
std::vector<Row> measureRemoteRecognitionLatency(double localMedian);

// Whole runs with a good modem on virtual time.
std::vector<Row> measureReplay();

// A recorded two-minute run played back from its log, as --replay does.
std::vector<Row> measureLogReplay();

// The real program, `--simulate`, running under the small helper parent while the rest is
// measured; then `--version`'s CPU, and the stripped size.
struct FootprintRun {
  pid_t pid = -1;
  int report = -1;  // the helper's output
  std::string workDir;
};
FootprintRun startFootprintRun();
std::vector<Row> finishFootprintRun(const FootprintRun& run);

// --list on mocked machines of 8 and 64 USB modems, as whole processes.
std::vector<Row> measureDeviceList();
// Inside such a machine: runs `modemcheck --list` `runs` times and prints the median seconds.
int timeDeviceListRuns(int runs);

// Helpers shared by the measures.
extern bool verbose;  // --verbose: each measure tells its details on standard error
double monotonicSeconds();
double cpuSeconds();  // user + system time of this process
std::string fixed(double value, int decimals);
void fillResultTable(ModemCheck& check);
double quantile(std::vector<double> values, double q);

}  // namespace modemcheck::bench
