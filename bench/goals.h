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

// One ppoll wake-up costs about 31 us of CPU here; a probe pass needs about three and some twenty
// cheap system calls: about 0.12 ms in a 2.82-s pass.
inline constexpr Goal kCpuPerSecondOfWaiting{0.05e-3, "< 0.05 ms/s"};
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
inline constexpr Goal kPeakResidentBytes{4.0 * 1024 * 1024, "< 4 MiB"};
inline constexpr Goal kStrippedBinaryBytes{256.0 * 1024, "< 256 KiB"};

}  // namespace modemcheck::bench
