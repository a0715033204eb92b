#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "serial/com_port.h"
#include "serial/serial_line.h"
#include "trace/replay_line.h"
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
//
// A replay finds each recorded burst at the first read that comes no earlier than its time, so
// the times say which read took which bytes: the bytes of reads that follow one another with no
// read between that found nothing (the check took them as one stream) are one record, at the
// first read's time; and bytes that came just after a read that found nothing are stamped late
// enough that a replay finds nothing there too, however soon after it they came.
class RecordingLine : public SerialLine, private HeldRecord {
 public:
  static constexpr std::size_t kRecordedBytes = 16 * 1024;
  static constexpr double kLeftOutSpan = 0.25;

  RecordingLine(SerialLine& device, ComPort port, TraceLog& log)
      : device_(device), port_(port), log_(log) {}
  ~RecordingLine();
  RecordingLine(const RecordingLine&) = delete;
  RecordingLine& operator=(const RecordingLine&) = delete;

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
    writeHeld();
    if (leftOut_.count > 0) writeLeftOut();
  }

 private:
  void record(const std::string& what);
  void noteReading(bool carrier);
  void recordOutcome(const PortOutcome& outcome);
  void noteVanished();
  // A stimulus was recorded: the device's next bytes are written down again, and a read before
  // it that found nothing no longer decides when they came.
  void startWindow() {
    windowBytes_ = 0;
    emptyReadAt_.reset();
  }
  // The bytes of a read, written down at `at` (seconds since the log began).
  void recordReceived(std::string_view bytes, double at);
  // When the bytes of a read that found some are written down.
  double receivedAt();
  // Writes the bytes held back, if any.
  void writeHeld() override;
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
  // Bytes read and not yet written down, as the next read may carry them on; with their time.
  std::string heldBytes_;
  double heldAt_ = 0.0;
  // When a read last found nothing, unless bytes or a stimulus came since.
  std::optional<double> emptyReadAt_;
};

}  // namespace modemcheck
