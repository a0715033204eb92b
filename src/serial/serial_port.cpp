#include "serial/serial_port.h"

#include <algorithm>

namespace modemcheck {
namespace {

// How long a send may take beyond the time its bytes need on the line before we give up on a
// device that does not take them (a stalled port must not hang the run).
constexpr double kSendGrace = 2.0;

// How long a byte takes on the line: start, eight data bits, stop. A port opened with the
// device's own speed (0) is counted at the slowest speed the check uses.
double byteSeconds(long baud) {
  return 10.0 / static_cast<double>(baud > 0 ? baud : 300);
}

// Beyond the time the queued bytes need at the line speed, what a close waits for them to leave
// (a USB adapter's round trip, the UART's own buffer).
constexpr double kDrainMargin = 0.05;

}  // namespace

SerialPort::~SerialPort() {
  if (open_ != nullptr) {
    try {
      serialSetDtr(0);
      serialClose();
    } catch (...) {
      // Ending the run anyway; the line's own destructor releases the device.
    }
  }
}

void SerialPort::serialOpen(int port, int dataBits, int parity, long baud, int handshake) {
  if (open_ != nullptr) serialClose();
  openPort_ = port;
  openBaud_ = baud;
  outputDoneAt_ = -kNoDeadline;
  lastDtr_.reset();
  dtrDroppedSinceOpen_ = false;
  const std::optional<ComPort> com = ComPort::fromNumber(port);
  SerialLine* line = com ? lines_[*com] : nullptr;
  bool opened = line != nullptr && line->open({dataBits, parity, baud, handshake});
  if (observer_ != nullptr) observer_->onOpen(port, baud, opened);
  if (com) noteOutcome(*com, outcomeOfOpen(line, opened));
  if (!opened) return;
  open_ = line;
  foundAtOpen_ = line->outputLines();
  line->setOutputLines({true, true});
}

void SerialPort::serialClose() {
  if (open_ == nullptr) {
    if (observer_ != nullptr && openPort_ != 0) observer_->onClose(openPort_);
    return;
  }
  drainOutput();
  // Bytes that arrived while the port was open stay in the buffer for the next open; the line
  // drops whatever comes after the close.
  while (count_ < kReceiveBufferSize) {
    std::array<std::uint8_t, kReceiveBufferSize> chunk;
    std::size_t got = open_->read({chunk.data(), kReceiveBufferSize - count_});
    if (got == 0) break;
    for (std::size_t i = 0; i < got; ++i) pushReceived(chunk[i]);
  }
  if (auto now = open_->openOutcome(); now && now->state == PortState::vanished) {
    noteOutcome(*ComPort::fromNumber(openPort_), *now);  // open_ is set only for a real port
  }
  ModemLines after = foundAtOpen_;
  if (lastDtr_) after.dtr = *lastDtr_;
  if (dtrDroppedSinceOpen_) after.rts = false;
  open_->setOutputLines(after);
  open_->close();
  open_ = nullptr;
  if (observer_ != nullptr) observer_->onClose(openPort_);
}

void SerialPort::drainOutput() {
  // The line drops unsent output at the close, so that a stalled handshake cannot hold it: a
  // command written just before would be lost. It gets the time its bytes need at the line
  // speed and a margin, no more; a close long after the last write waits for nothing. The wait
  // is short and bounded, and ends nothing: a close on the way out of a run that a signal or its
  // bound ended still puts the port back.
  const double drained = outputDoneAt_ + kDrainMargin;
  if (clock_.monotonicNow() < drained) clock_.waitOnTheWayOut(drained);
}

void SerialPort::serialKeepForRun() {
  if (open_ != nullptr) open_->keepClaimForRun();
}

void SerialPort::serialHoldPort(int port, int flag) {
  const std::optional<ComPort> com = ComPort::fromNumber(port);
  if (com && lines_[*com] != nullptr) lines_[*com]->holdBetweenOpens(flag != 0);
}

PortOutcome SerialPort::outcomeOfOpen(const SerialLine* line, bool opened) {
  if (line != nullptr) {
    if (auto told = line->openOutcome()) return *told;
  }
  PortOutcome outcome;
  outcome.state =
      line == nullptr ? PortState::notMapped : (opened ? PortState::opened : PortState::failed);
  return outcome;
}

void SerialPort::noteOutcome(ComPort port, const PortOutcome& outcome) {
  std::optional<PortOutcome>& kept = outcomes_[port];
  // The first reason a port could not be used is the one the user needs; a later open of the
  // same port fails for the same reason or for one that follows from it. What was noted about
  // an earlier open (a stale lock removed) is kept beside what a later one notes.
  if (!kept || kept->usable()) {
    std::vector<std::string> notes = kept ? kept->notes : std::vector<std::string>{};
    kept = outcome;
    for (const std::string& note : outcome.notes) {
      if (std::find(notes.begin(), notes.end(), note) == notes.end()) notes.push_back(note);
    }
    if (kept->usable() || kept->state == PortState::vanished) kept->notes = std::move(notes);
  }
  if (observer_ != nullptr) observer_->onOutcome(port.number(), outcome);
}

std::optional<PortOutcome> SerialPort::portOutcome(ComPort port) const {
  std::optional<PortOutcome> kept = outcomes_[port];
  if (open_ != nullptr && port.number() == openPort_ && (!kept || kept->usable())) {
    if (auto now = open_->openOutcome(); now && now->state == PortState::vanished) kept = *now;
  }
  return kept;
}

PortTable<std::optional<PortOutcome>> SerialPort::portOutcomes() const {
  PortTable<std::optional<PortOutcome>> all;
  for (ComPort port : allComPorts()) all[port] = portOutcome(port);
  return all;
}

bool SerialPort::carrierBlocksData() {
  return open_ != nullptr && watchCarrier_ && !open_->carrierDetect();
}

void SerialPort::receive() {
  // Refill only once the buffer has run dry: the device holds the rest meanwhile, and a flood
  // then costs one read per buffer, not one per byte.
  if (open_ == nullptr || count_ != 0) return;
  std::size_t got = open_->read({buffer_.data(), kReceiveBufferSize});
  head_ = 0;
  count_ = got;
}

void SerialPort::pushReceived(std::uint8_t byte) {
  buffer_[(head_ + count_) % kReceiveBufferSize] = byte;
  ++count_;
}

int SerialPort::serialHasData() {
  if (carrierBlocksData()) return 0;
  receive();
  return count_ > 0 ? 1 : 0;
}

int SerialPort::serialGetByte() {
  if (count_ == 0) receive();
  if (count_ == 0) return 0;
  std::uint8_t byte = buffer_[head_];
  head_ = (head_ + 1) % kReceiveBufferSize;
  --count_;
  return byte;
}

void SerialPort::serialPutText(std::string_view text) {
  if (observer_ != nullptr) observer_->onSend(openPort_, text);
  if (open_ == nullptr || carrierBlocksData()) return;
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  double giveUp =
      clock_.monotonicNow() + kSendGrace + static_cast<double>(text.size()) * 10.0 / 300.0;
  while (!bytes.empty()) {
    std::size_t taken = open_->write(bytes);
    if (taken > 0) {
      outputDoneAt_ = std::max(outputDoneAt_, clock_.monotonicNow()) +
                      static_cast<double>(taken) * byteSeconds(openBaud_);
    }
    bytes = bytes.subspan(taken);
    WakeSource room = open_->wakeSource();
    if (bytes.empty() || clock_.monotonicNow() >= giveUp || room.fd < 0) break;
    room.ready = WakeSource::Ready::write;
    if (taken == 0) clock_.wait(giveUp, room);
  }
}

void SerialPort::serialSetDtr(int flag) {
  if (observer_ != nullptr) observer_->onDtr(openPort_, flag != 0);
  if (open_ == nullptr) return;
  lastDtr_ = flag != 0;
  if (flag == 0) dtrDroppedSinceOpen_ = true;
  open_->setOutputLines({flag != 0, true});
}

void SerialPort::serialWatchCarrier(int flag) {
  watchCarrier_ = flag != 0;
  if (observer_ != nullptr) observer_->onWatchCarrier(openPort_, watchCarrier_);
}

int SerialPort::serialCarrierLost() {
  return carrierBlocksData() ? 1 : 0;
}

WakeSource SerialPort::wakeSource() {
  if (open_ == nullptr) return {};
  WakeSource source = open_->wakeSource();
  // With the carrier watched and lost, arriving bytes are not taken: waking on them would spin.
  if (watchCarrier_ && !open_->carrierDetect()) source.fd = -1;
  return source;
}

}  // namespace modemcheck
