#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "serial/com_port.h"
#include "serial/serial_line.h"
#include "trace/trace_log.h"

namespace modemcheck {

// A serial line that passes everything through to the device behind it and writes it down:
// every open with its settings and result, every close, the bytes each way as they were handed
// over and taken (one record per read that found bytes, at the moment of the read), every change of
// DTR and RTS, and the input-line readings whenever they differ from the last.
//
// What a device sends is bounded in the record, so that a device that sends without pause cannot
// fill a disk: after each thing the check tells it (an open, a change of its lines, a command),
// the first kRecordedBytes it sends are written down as they came; the bytes after them are
// counted, not written, in one "left-out" record per quarter second at most, with how many of
// them were carriage returns (a line end decides how a reader waits) and the times of the first
// and the last of them. A replay stands in for them with as many filler bytes.
class RecordingLine : public SerialLine {
 public:
  static constexpr std::size_t kRecordedBytes = 16 * 1024;
  static constexpr double kLeftOutSpan = 0.25;

  RecordingLine(SerialLine& device, ComPort port, TraceLog& log)
      : device_(device), port_(port), log_(log) {}

  bool open(const LineSettings& settings) override;
  void close() override;
  bool isOpen() const override { return device_.isOpen(); }
  std::size_t read(std::span<std::uint8_t> into) override;
  std::size_t write(std::span<const std::uint8_t> bytes) override;
  ModemLines outputLines() override;
  void setOutputLines(ModemLines lines) override;
  bool carrierDetect() override;
  std::optional<ModemInputs> inputLines() override { return device_.inputLines(); }
  WakeSource wakeSource() const override { return device_.wakeSource(); }
  std::optional<PortOutcome> openOutcome() const override { return device_.openOutcome(); }
  void keepClaimForRun() override { device_.keepClaimForRun(); }
  void holdBetweenOpens(bool hold) override { device_.holdBetweenOpens(hold); }

  // Writes the count of bytes left out since the last record, if any: before the run's end.
  void tellLeftOut() {
    if (leftOut_.count > 0) writeLeftOut();
  }

 private:
  void record(const std::string& what);
  void noteReading(bool carrier);
  void recordOutcome(const PortOutcome& outcome);
  void noteVanished();
  // A stimulus was recorded: the device's next bytes are written down again.
  void startWindow() { windowBytes_ = 0; }
  void recordReceived(std::string_view bytes);
  void writeLeftOut();

  // Bytes read but not written down since the last left-out record, with their times.
  struct LeftOut {
    std::size_t count = 0;
    std::size_t carriageReturns = 0;
    double first = 0.0;
    double last = 0.0;
  };

  SerialLine& device_;
  ComPort port_;
  TraceLog& log_;
  std::optional<std::string> lastReading_;
  bool vanishedRecorded_ = false;
  std::size_t windowBytes_ = 0;  // bytes written down since the last stimulus
  LeftOut leftOut_;
};

}  // namespace modemcheck
