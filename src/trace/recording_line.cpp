#include "trace/recording_line.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "trace/log_vocabulary.h"
#include "trace/quoted_text.h"
#include "trace/record_fields.h"

namespace modemcheck {

namespace {

// A left-out record is written at once when its count grows this large (the count field's
// nine digits hold it with room to spare).
constexpr std::size_t kMostLeftOutInOneRecord = 100'000'000;

// Two microseconds: beyond the rounding of the log's times (to the microsecond) on both sides.
constexpr double kStampStep = 0.000002;

std::string millisecondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds * 1000.0);
  return text;
}

}  // namespace

RecordingLine::~RecordingLine() {
  writeHeld();
  log_.release(*this);
}

void RecordingLine::writeHeld() {
  log_.release(*this);
  if (heldBytes_.empty()) return;
  const std::string bytes = std::move(heldBytes_);
  heldBytes_.clear();
  log_.recordAt(heldAt_,
                portName(port_) + " " + recordLine(PortRecordKind::recv, quoteBytes(bytes)));
}

void RecordingLine::record(const std::string& what) {
  // Bytes read and bytes left out are told before anything that happened after them.
  writeHeld();
  if (leftOut_.count > 0) writeLeftOut();
  log_.record(portName(port_) + " " + what);
}

void RecordingLine::writeLeftOut() {
  writeHeld();
  const LeftOut told = leftOut_;
  leftOut_ = {};
  log_.record(portName(port_) + " " + std::string(recordName(PortRecordKind::leftOut)) + " bytes=" +
              std::to_string(told.count) + " cr=" + std::to_string(told.carriageReturns) +
              " first=" + millisecondsText(told.first) + " last=" + millisecondsText(told.last));
}

double RecordingLine::receivedAt() {
  const double now = log_.elapsed();
  if (!emptyReadAt_) return now;
  // The replay is at that read's time or before it when it makes that read again, and takes
  // what is due within its leeway; bytes that came sooner after it than that are told as
  // coming just beyond, which no later read of the check can tell from the truth.
  return std::max(now, *emptyReadAt_ + ReplayLine::kLeeway + kStampStep);
}

void RecordingLine::recordReceived(std::string_view bytes, double at) {
  const std::size_t written = std::min(bytes.size(), kRecordedBytes - windowBytes_);
  if (written > 0) {
    windowBytes_ += written;
    // Carried on from the read before, with no read between that found nothing: the check took
    // them as one stream, and so does a replay of one record.
    if (heldBytes_.empty() || emptyReadAt_) {
      writeHeld();
      heldAt_ = at;
    }
    heldBytes_.append(bytes.substr(0, written));
    log_.hold(*this);
  }
  const std::size_t rest = bytes.size() - written;
  if (rest == 0) return;
  // Never before what was written down or counted ahead of them, whose time may be later than
  // the clock's (see receivedAt): the log's times never go back.
  double now = std::max(log_.elapsed(), log_.lastStamp());
  if (!heldBytes_.empty()) now = std::max(now, heldAt_);
  if (leftOut_.count > 0) now = std::max(now, leftOut_.last);
  if (leftOut_.count == 0) leftOut_.first = now;
  leftOut_.count += rest;
  const std::string_view unwritten = bytes.substr(written);
  leftOut_.carriageReturns +=
      static_cast<std::size_t>(std::count(unwritten.begin(), unwritten.end(), '\r'));
  leftOut_.last = now;
  if (now - leftOut_.first >= kLeftOutSpan || leftOut_.count >= kMostLeftOutInOneRecord)
    writeLeftOut();
}

bool RecordingLine::open(const LineSettings& settings) {
  bool opened = device_.open(settings);
  lastReading_.reset();
  vanishedRecorded_ = false;
  std::optional<PortOutcome> outcome = device_.openOutcome();
  std::string what =
      recordLine(PortRecordKind::open, settingsText(settings) + (opened ? " ok" : " failed"));
  if (!opened && outcome) what.append(" ").append(stateName(outcome->state));
  record(what);
  startWindow();
  if (outcome && (!opened || !outcome->notes.empty())) recordOutcome(*outcome);
  return opened;
}

void RecordingLine::recordOutcome(const PortOutcome& outcome) {
  record(std::string(recordName(PortRecordKind::why)) + " " +
         std::string(stateName(outcome.state)) + " " + quoteBytes(describeOutcome(outcome)));
  if (outcome.holderPid) {
    std::string holder = recordLine(PortRecordKind::holder, "pid=");
    holder += std::to_string(*outcome.holderPid);
    if (!outcome.holderCommand.empty())
      holder.append(" ").append(quoteBytes(outcome.holderCommand));
    record(holder);
  }
  if (!outcome.detail.empty())
    record(recordLine(PortRecordKind::detail, quoteBytes(outcome.detail)));
  for (const std::string& note : outcome.notes)
    record(recordLine(PortRecordKind::note, quoteBytes(note)));
}

// Reached from reads that found nothing and from close(); the flag keeps it to one explanation per
// open.
void RecordingLine::noteVanished() {
  if (vanishedRecorded_) return;
  std::optional<PortOutcome> outcome = device_.openOutcome();
  if (!outcome || outcome->state != PortState::vanished) return;
  vanishedRecorded_ = true;
  recordOutcome(*outcome);
}

void RecordingLine::close() {
  noteVanished();
  device_.close();
  record(recordLine(PortRecordKind::close));
}

std::size_t RecordingLine::read(std::span<std::uint8_t> into) {
  std::size_t got = device_.read(into);
  if (got > 0) {
    recordReceived({reinterpret_cast<const char*>(into.data()), got}, receivedAt());
    emptyReadAt_.reset();
  } else if (!into.empty()) {
    // What the check took so far is told; whatever comes next came after this read.
    writeHeld();
    // A replay makes this read again no later than now, or than the bytes before it were stamped.
    emptyReadAt_ = std::max(log_.elapsed(), log_.lastStamp());
    noteVanished();
  } else {
    noteVanished();
  }
  return got;
}

std::size_t RecordingLine::write(std::span<const std::uint8_t> bytes) {
  std::size_t taken = device_.write(bytes);
  if (taken > 0) {
    record(recordLine(PortRecordKind::send,
                      quoteBytes({reinterpret_cast<const char*>(bytes.data()), taken})));
    startWindow();
  }
  return taken;
}

ModemLines RecordingLine::outputLines() {
  ModemLines lines = device_.outputLines();
  record(recordLine(PortRecordKind::found, outputLinesText(lines)));
  return lines;
}

void RecordingLine::setOutputLines(ModemLines lines) {
  device_.setOutputLines(lines);
  record(recordLine(PortRecordKind::set, outputLinesText(lines)));
  startWindow();
}

bool RecordingLine::carrierDetect() {
  bool carrier = device_.carrierDetect();
  noteReading(carrier);
  return carrier;
}

void RecordingLine::noteReading(bool carrier) {
  std::optional<ModemInputs> inputs = device_.inputLines();
  std::string reading;
  if (inputs) {
    // The carrier as the check sees it decides; the other three lines come with it.
    inputs->dcd = carrier;
    reading = recordLine(PortRecordKind::lines, inputLinesText(*inputs));
  } else {
    reading = recordLine(PortRecordKind::lines,
                         std::string("dcd=") + (carrier ? "1" : "0") + " no-modem-lines");
  }
  if (reading == lastReading_) return;
  lastReading_ = reading;
  record(reading);
}

}  // namespace modemcheck
