#pragma once

#include <optional>
#include <string>

#include "serial/com_port.h"
#include "serial/serial_line.h"
#include "trace/trace_log.h"

namespace modemcheck {

// A serial line that passes everything through to the device behind it and writes it down:
// every open with its settings and result, every close, the bytes each way as they were handed
// over and taken (one record per read that found bytes, at the moment of the read), every change of
// DTR and RTS, and the input-line readings whenever they differ from the last.
class RecordingLine : public SerialLine {
 public:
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

 private:
  void record(const std::string& what);
  void noteReading(bool carrier);
  void recordOutcome(const PortOutcome& outcome);
  void noteVanished();

  SerialLine& device_;
  ComPort port_;
  TraceLog& log_;
  std::optional<std::string> lastReading_;
  bool vanishedRecorded_ = false;
};

}  // namespace modemcheck
