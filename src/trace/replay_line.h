#pragma once

#include <cstddef>
#include <string>

#include "serial/serial_line.h"
#include "trace/recording.h"
#include "trace/replay_clock.h"

namespace modemcheck {

// A port as a log recorded it. Each open takes the port's next recorded session; as long as the
// check tells the device what the recording says it was told (the same settings, output lines
// and bytes, in the same order), the device answers as it did then: each burst of bytes and each
// reading of the input lines comes as long after the last thing it was told as it came in the
// recording; bytes the recording counted and did not write down come as filler that reads as
// nothing (as many bytes, up to 1 KiB for each record of them, with its line ends). From the
// first thing the recording did not see, the device answers nothing more until it is closed,
// like a port with nothing attached.
class ReplayLine : public SerialLine {
 public:
  // How far a replay may be behind the recorded schedule when it takes what the recording saw. The
  // real run reached each moment a little after the replay does (each of its waits woke late by a
  // fraction of a millisecond, and it spent time between them); the replay catches up at every
  // recorded event, so half a millisecond covers the gap; a byte at 9600 baud takes twice that,
  // so nothing is taken before the read that took it then. Bytes that came just after a read
  // that found none are stamped more than this after that read (RecordingLine), so that here
  // too that read finds none.
  static constexpr double kLeeway = 0.0005;

  ReplayLine(ReplayClock& clock, const RecordedPort& port) : clock_(clock), port_(port) {}

  bool open(const LineSettings& settings) override;
  void close() override;
  bool isOpen() const override { return open_; }
  std::size_t read(std::span<std::uint8_t> into) override;
  std::size_t write(std::span<const std::uint8_t> bytes) override;
  ModemLines outputLines() override;
  void setOutputLines(ModemLines lines) override;
  bool carrierDetect() override;
  std::optional<ModemInputs> inputLines() override;
  WakeSource wakeSource() const override;
  // The reason the recorded device gave: for a failed open, or once it vanished.
  std::optional<PortOutcome> openOutcome() const override;

  // Where the recording's sessions of this port had run out or the check went its own way.
  bool wentOffScript() const { return offScriptEver_; }

 private:
  const RecordedStimulus* current() const;
  // Moves on to `expected`, the next recorded stimulus, when the check did what it says;
  // otherwise (or when the session has nothing more) leaves the script.
  void follow(const RecordedStimulus* expected, bool matches);
  bool nextMatches(RecordedStimulus::Kind kind) const;
  const RecordedStimulus* next() const;
  double dueAt(const RecordedObservation& observation) const;
  // When the bytes of `burst` after the first `taken` are there to be read.
  double burstDueAt(const RecordedObservation& burst, std::size_t taken) const;
  void applyReadings();
  // The outcome told by the why at `at` in `observations` and the records that follow it.
  PortOutcome outcomeFrom(const std::vector<RecordedObservation>& observations,
                          std::size_t at) const;

  ReplayClock& clock_;
  const RecordedPort& port_;
  std::size_t nextSession_ = 0;
  const RecordedSession* session_ = nullptr;  // null: off the script
  std::size_t stimulus_ = 0;                  // the last stimulus followed, in session_
  double stimulusAt_ = 0.0;                   // when the replay followed it
  std::size_t nextBytes_ = 0;                 // the next bytes observation of that stimulus
  std::size_t taken_ = 0;                     // bytes of it already read
  std::size_t nextReading_ = 0;               // the next observation to look at for readings
  bool open_ = false;
  bool lastOpenResult_ = false;
  bool offScriptEver_ = false;
  bool carrier_ = true;
  std::optional<ModemInputs> inputs_;
  ModemLines found_;
  const RecordedStimulus* lastOpen_ = nullptr;  // the recorded open the last open took
  std::optional<PortOutcome> vanished_;
  bool everOpened_ = false;
};

}  // namespace modemcheck
