#pragma once

// Every status the program returns, by name, with one meaning within each mode. A status is a
// number a script compares with, so a number never changes its meaning once released; README's
// table of exit statuses says the same (tests/cli/exit_status_test.sh keeps the two in step).
//
// To add a status: add its constant in the block of each mode that can end with it, say in its
// comment what it means there, add its row to README's table (and to the man page and --help),
// and return the constant from where that outcome is decided. A number already used in a mode
// may not be reused there for another outcome.
//
// This header includes nothing, so that every folder of the program may use it.

namespace modemcheck {

// 128 + N: the run was ended by signal N (every mode but --check).
inline constexpr int kSignalStatusBase = 128;
constexpr int signalStatus(int signal) {
  return kSignalStatusBase + signal;
}

// Interactive (no --batch, --check or --replay), and --help, --version, --list.
inline constexpr int kExitOk = 0;            // every normal end of the check
inline constexpr int kExitOutputFailed = 1;  // standard output could not be written
inline constexpr int kExitUsage = 2;         // a wrong command line, before anything was touched
inline constexpr int kExitReportFailed = 4;  // the report or the metrics file was not written
inline constexpr int kExitInternal = 70;     // a fault of this program (said on standard error)
inline constexpr int kExitFatal = 255;       // a fatal error (the run could not go on)

// --batch: the verdict of an unattended run.
inline constexpr int kBatchPassed = 0;        // a modem found, both tests passed
inline constexpr int kBatchTestFailed = 1;    // a modem found, a test failed
inline constexpr int kBatchUsage = 2;         // a wrong command line
inline constexpr int kBatchNoModem = 3;       // no modem answered
inline constexpr int kBatchReportFailed = 4;  // the report or the metrics file was not written
inline constexpr int kBatchOutputFailed = 5;  // standard output could not be written
inline constexpr int kBatchTestNotRun = 6;    // a modem found, a test could not run, none failed
inline constexpr int kBatchTimedOut = 7;      // --timeout was reached before the run's end
inline constexpr int kBatchInternal = 70;     // a fault of this program
inline constexpr int kBatchFatal = 255;       // a fatal error

// --check: the statuses monitoring systems read; nothing else is ever returned.
inline constexpr int kPluginOk = 0;
inline constexpr int kPluginWarning = 1;   // a modem answers, a test failed
inline constexpr int kPluginCritical = 2;  // no modem answers
// A wrong command line, a fatal error, a signal, a report or standard output that could not be
// written: anything that gives no verdict.
inline constexpr int kPluginUnknown = 3;

// --replay: whether the check still does what the recorded run did.
inline constexpr int kReplayAgrees = 0;        // the replay agrees with the recording
inline constexpr int kReplayDiffers = 1;       // it does not (the first difference is said)
inline constexpr int kReplayUnusable = 2;      // a wrong command line, or not a complete log
inline constexpr int kReplayReportFailed = 4;  // the report or the metrics file was not written
inline constexpr int kReplayOutputFailed = 5;  // standard output could not be written

}  // namespace modemcheck
