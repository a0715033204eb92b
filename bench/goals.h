#pragma once

// The goals the table holds each measure to: the machine's limits, not past figures. A measure
// that has one takes it from here, so the table and the goals cannot drift apart; a new goal is
// one more line here and a row that names it.

namespace modemcheck::bench {

// A ceiling the measured value must stay under, in the measure's own unit (seconds, seconds per
// second, bytes, a ratio), and how the table prints it.
struct Goal {
  double ceiling;
  const char* text;
  bool metBy(double value) const { return value < ceiling; }
};

// A wake-up from a long sleep costs 50 to 80 us of CPU here, so no fixed figure is the limit: the
// program's probe against the smallest correct pass with the same guards and the same pauses,
// measured beside it (reference_pass.h).
inline constexpr Goal kProbeOverReference{1.1, "< 1.1x"};
// The clock wakes early and tops the wait up, so a pause ends within a tenth of a millisecond.
inline constexpr Goal kPauseErrorMedian{0.1e-3, "< 0.1 ms"};
inline constexpr Goal kPauseErrorLargest{0.5e-3, "< 0.5 ms"};
// From the last byte of a reply to the reader's return.
inline constexpr Goal kRecognitionMedian{0.1e-3, "< 0.1 ms"};
inline constexpr Goal kRecognitionP99{0.5e-3, "< 0.5 ms"};
// Recognition through an RFC 2217 server against the same on a local pty, medians of one run:
// the server's own hop may cost, the client must add nothing.
inline constexpr Goal kRemoteRecognitionRatio{2.0, "< 2x"};
// The client through ser2net against a bare socket that only waits and receives through the same
// server: what the client itself adds.
inline constexpr Goal kRemoteClientOverBareSocket{1.2, "< 1.2x"};
// `--list` over 64 mocked devices.
inline constexpr Goal kListing64Devices{0.020, "< 20 ms"};
inline constexpr Goal kPeakResidentBytes{3.5 * 1024 * 1024, "< 3.5 MiB"};
inline constexpr Goal kStrippedBinaryBytes{300.0 * 1024, "< 300 KiB"};
// `--version`, the whole process: start-up and its end, nothing else.
inline constexpr Goal kVersionCpu{1.0e-3, "< 1 ms"};

}  // namespace modemcheck::bench
