#include "serial/rfc2217/rfc2217_line.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace modemcheck::rfc2217 {
namespace {

constexpr std::uint8_t kWatchedModemState = kCarrierDetect | kCarrierDetectChanged;

std::string seconds(double value) {
  return std::to_string(static_cast<long>(std::lround(value))) + " s";
}

bool settingsExpressible(const LineSettings& settings) {
  return settings.dataBits >= 5 && settings.dataBits <= 8 && parityCode(settings.parity) &&
         settings.handshake >= 0 && settings.handshake <= 3 && settings.baud >= 0 &&
         settings.baud <= 0xffffffffL;
}

}  // namespace

Rfc2217Line::Rfc2217Line(Clock& clock, RemoteAddress address, std::unique_ptr<Transport> transport,
                         std::string device)
    : clock_(clock),
      address_(std::move(address)),
      device_(std::move(device)),
      transport_(std::move(transport)) {}

Rfc2217Line::~Rfc2217Line() {
  close();
}

bool Rfc2217Line::open(const LineSettings& settings) {
  if (open_) return false;
  tried_ = true;
  openFailed_ = true;
  if (!settingsExpressible(settings)) {
    failure_ = "the line settings asked for have no COM-PORT-OPTION form";
    return false;
  }
  const double deadline = clock_.monotonicNow() + kOpenBound;
  // A connection turned away and then taken on the next try is no problem to report.
  const std::string earlierFailure = failure_;
  // A server still letting go of the port after the previous connection turns the next one
  // away (ser2net says the port is in use and closes): a moment later it takes it.
  for (double pause = kFirstRetryPause;; pause = std::min(2 * pause, kLongestRetryPause)) {
    if (connect(deadline) && negotiateOption(deadline) && applySettings(settings, deadline)) break;
    // A server that broke the protocol would break it again: only an orderly end is retried.
    if (!gone_ || brokeProtocol_) return false;
    const double retryAt = clock_.monotonicNow() + pause;
    if (retryAt >= deadline) {
      failure_ = "the server ended every connection within " + seconds(kOpenBound) +
                 " before the port was set up (last: " + lastEnd_ + ")";
      return false;
    }
    clock_.wait(retryAt);
  }
  // Bytes the server passed on before the port was set up belong to no command of ours: the
  // purge has emptied the server's side, this empties ours.
  received_.clear();
  failure_ = earlierFailure;
  openFailed_ = false;
  open_ = true;
  return true;
}

bool Rfc2217Line::connect(double deadline) {
  gone_ = false;
  brokeProtocol_ = false;
  optionAccepted_ = optionRefused_ = false;
  answers_ = {};
  modemState_.reset();
  askingForState_ = false;
  received_.clear();
  lines_ = {};
  sentLines_.reset();

  transport_->connect(address_);
  for (;;) {
    Transport::State state = transport_->progress();
    if (state == Transport::State::connected) break;
    if (state != Transport::State::connecting) return refuse(transport_->failure());
    if (clock_.monotonicNow() >= deadline)
      return refuse("no connection within " + seconds(kOpenBound));
    clock_.wait(deadline, transport_->wakeSource(WakeSource::Ready::read));
  }
  session_.emplace(static_cast<TelnetSession::Events&>(*this));
  return true;
}

bool Rfc2217Line::negotiateOption(double deadline) {
  session_->start();
  flush();
  if (!pumpUntil([this] { return optionAccepted_ || optionRefused_; }, deadline)) {
    if (gone_) return refuse(lastEnd_);
    return refuse("the server did not take up COM-PORT-OPTION within " + seconds(kOpenBound));
  }
  if (optionRefused_)
    return refuse("the server refuses COM-PORT-OPTION, so the speed cannot be set");
  return true;
}

bool Rfc2217Line::applySettings(const LineSettings& settings, double deadline) {
  send(setBaudRate(static_cast<std::uint32_t>(settings.baud)));
  send(setDataSize(settings.dataBits));
  send(setParity(settings.parity));
  send(setOneStopBit());
  send(setControl(flowControlFor(settings.handshake)));
  send(setModemStateMask(kWatchedModemState));
  // The local driver drops what arrived before the open; the server's buffers hold the same.
  send(purgeData(Purge::both));
  flush();

  if (!pumpUntil([this] { return answers_.baud.has_value(); }, deadline)) {
    if (gone_) return refuse(lastEnd_);
    return refuse("the server did not confirm the speed within " + seconds(kOpenBound));
  }
  const double grace = std::min(deadline, clock_.monotonicNow() + kAnswerGrace);
  pumpUntil(
      [this, &settings] {
        return (answers_.dataSize && answers_.parity && answers_.stopSize && answers_.flowControl &&
                modemState_) ||
               contradiction(settings);
      },
      grace);
  if (gone_) return refuse(lastEnd_);
  if (auto why = contradiction(settings)) return refuse(*why);
  if (!modemState_) {
    // Servers that do not tell of changes may still answer when asked.
    askingForState_ = true;
    lastAsk_ = clock_.monotonicNow();
    send(askModemState());
    flush();
  }
  return true;
}

// What the server said it set that is not what was asked, in words; nothing when all agrees.
std::optional<std::string> Rfc2217Line::contradiction(const LineSettings& settings) const {
  if (answers_.baud && settings.baud != 0 &&
      *answers_.baud != static_cast<std::uint32_t>(settings.baud))
    return "the server set " + std::to_string(*answers_.baud) + " baud instead of " +
           std::to_string(settings.baud);
  if ((answers_.dataSize && *answers_.dataSize != settings.dataBits) ||
      (answers_.parity && answers_.parity != parityCode(settings.parity)) ||
      (answers_.stopSize && *answers_.stopSize != 1))
    return std::string("the server would not set the data format asked for");
  if (answers_.flowControl &&
      *answers_.flowControl != static_cast<std::uint8_t>(flowControlFor(settings.handshake)))
    return std::string("the server would not set the flow control asked for");
  return std::nullopt;
}

template <typename Done>
bool Rfc2217Line::pumpUntil(Done done, double deadline) {
  for (;;) {
    pump();
    if (gone_) return false;
    if (done()) return true;
    if (clock_.monotonicNow() >= deadline) return false;
    std::array<WakeSource, 2> sources{transport_->wakeSource(WakeSource::Ready::read),
                                      transport_->wakeSource(WakeSource::Ready::write)};
    bool unsent = session_ && !session_->outgoing().empty();
    clock_.wait(deadline, std::span(sources.data(), unsent ? 2 : 1));
  }
}

bool Rfc2217Line::refuse(std::string why) {
  failure_ = std::move(why);
  disconnect();
  return false;
}

void Rfc2217Line::lose(std::string why) {
  if (gone_) return;
  gone_ = true;
  if (open_) failure_ = "connection lost: " + why;
  lastEnd_ = std::move(why);
  // The descriptor goes at once, so nothing waits on a broken connection.
  transport_->disconnect();
}

void Rfc2217Line::close() {
  if (!open_) {
    disconnect();
    return;
  }
  if (!gone_) {
    // Unsent output is dropped, as the local driver's close does, so nothing waits for it.
    send(purgeData(Purge::unsent));
    flush();
    // Read what is still waiting, so the close is an orderly end rather than a reset that could
    // throw away the commands just sent.
    pump();
  }
  open_ = false;
  disconnect();
}

void Rfc2217Line::disconnect() {
  transport_->disconnect();
  session_.reset();
  received_.clear();
}

void Rfc2217Line::pump() {
  if (!session_ || gone_) return;
  flush();
  std::array<std::uint8_t, 4096> chunk;
  // Bytes on the wire count alike whether they carry data or commands, so a stream of commands
  // costs no more than data; past the budget the caller's wait comes first.
  std::size_t budget = kReadBudget;
  while (!gone_ && received_.size() < kReceiveLimit && budget > 0) {
    std::size_t room = std::min({chunk.size(), kReceiveLimit - received_.size(), budget});
    Transport::Received got = transport_->receive({chunk.data(), room});
    if (got.ended) return lose(transport_->failure());
    if (got.size == 0) break;
    budget -= got.size;
    session_->receive({chunk.data(), got.size});
  }
  flush();
}

void Rfc2217Line::flush() {
  if (!session_ || gone_) return;
  std::vector<std::uint8_t>& outgoing = session_->outgoing();
  std::size_t taken = outgoing.empty() ? 0 : transport_->send(outgoing);
  outgoing.erase(outgoing.begin(), outgoing.begin() + static_cast<std::ptrdiff_t>(taken));
}

void Rfc2217Line::send(const Message& message) {
  if (session_ && !gone_) session_->subnegotiate(kComPortOption, message);
}

void Rfc2217Line::sendControl(Control value) {
  send(setControl(value));
}

std::size_t Rfc2217Line::read(std::span<std::uint8_t> into) {
  if (!open_ || gone_) return 0;
  if (received_.empty()) pump();
  std::size_t count = std::min(into.size(), received_.size());
  std::copy_n(received_.begin(), count, into.begin());
  received_.erase(received_.begin(), received_.begin() + static_cast<std::ptrdiff_t>(count));
  return count;
}

std::size_t Rfc2217Line::write(std::span<const std::uint8_t> bytes) {
  if (!open_ || gone_ || bytes.empty()) return 0;
  flush();
  std::size_t backlog = session_->outgoing().size();
  if (backlog >= kSendBacklog) return 0;
  // An IAC byte goes out doubled, so the room is counted in escaped bytes.
  std::size_t take = 0;
  for (std::size_t room = kSendBacklog - backlog; take < bytes.size(); ++take) {
    std::size_t size = bytes[take] == 0xff ? 2 : 1;
    if (size > room) break;
    room -= size;
  }
  session_->sendData(bytes.first(take));
  flush();
  if (gone_) return 0;
  return take;
}

void Rfc2217Line::setOutputLines(ModemLines lines) {
  lines_ = lines;
  if (!open_ || gone_) return;
  if (!sentLines_ || sentLines_->dtr != lines.dtr)
    sendControl(lines.dtr ? Control::dtrOn : Control::dtrOff);
  if (!sentLines_ || sentLines_->rts != lines.rts)
    sendControl(lines.rts ? Control::rtsOn : Control::rtsOff);
  sentLines_ = lines;
  flush();
}

bool Rfc2217Line::carrierDetect() {
  if (!open_ || gone_) return true;
  pump();
  if (askingForState_ && clock_.monotonicNow() - lastAsk_ >= kAskInterval) {
    lastAsk_ = clock_.monotonicNow();
    send(askModemState());
    flush();
  }
  // Until a server says otherwise the line counts as one without modem-control lines.
  return !modemState_ || (*modemState_ & kCarrierDetect) != 0;
}

WakeSource Rfc2217Line::wakeSource() const {
  if (!open_ || gone_) return {};
  // Bytes already taken off the connection (a read that took part of them, a carrier reading
  // that came with data) are there now: the connection would never wake the reader for them.
  if (!received_.empty()) return {.nextEvent = clock_.monotonicNow()};
  return transport_->wakeSource(WakeSource::Ready::read);
}

std::optional<PortOutcome> Rfc2217Line::openOutcome() const {
  if (!tried_) return std::nullopt;
  PortOutcome outcome;
  outcome.device = device_.empty() ? "rfc2217://" + address_.text() : device_;
  if (open_ && gone_) {
    outcome.state = PortState::vanished;
    outcome.detail = failure_;
  } else if (openFailed_) {
    outcome.state = PortState::failed;
    outcome.detail = failure_;
  } else {
    outcome.state = PortState::opened;
  }
  return outcome;
}

void Rfc2217Line::telnetData(std::span<const std::uint8_t> data) {
  // What follows a broken stream in the same chunk means nothing.
  if (gone_) return;
  received_.insert(received_.end(), data.begin(), data.end());
}

void Rfc2217Line::telnetOption(Verb verb, std::uint8_t option) {
  if (option != kComPortOption) return;
  if (verb == Verb::doIt) optionAccepted_ = true;
  if (verb == Verb::dont) optionRefused_ = true;
}

void Rfc2217Line::telnetSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> body) {
  if (option != kComPortOption) return;
  std::optional<ServerMessage> message = serverMessage(body);
  if (!message) return;
  auto firstByte = [&]() -> std::optional<std::uint8_t> {
    if (message->value.size() != 1) return std::nullopt;
    return message->value[0];
  };
  switch (message->command) {
    case Command::setBaudRate:
      if (auto baud = baudRateOf(message->value)) answers_.baud = baud;
      break;
    case Command::setDataSize:
      if (auto value = firstByte()) answers_.dataSize = value;
      break;
    case Command::setParity:
      if (auto value = firstByte()) answers_.parity = value;
      break;
    case Command::setStopSize:
      if (auto value = firstByte()) answers_.stopSize = value;
      break;
    case Command::setControl:
      // The same command answers flow control and the DTR and RTS requests; only the first
      // takes part in the open.
      if (auto value = firstByte(); value && *value >= 1 && *value <= 3)
        answers_.flowControl = value;
      break;
    case Command::notifyModemState:
      if (auto value = firstByte()) modemState_ = value;
      break;
    default:
      // Line-state notices, the signature and the flow-control suspensions change nothing a
      // modem check depends on.
      break;
  }
}

void Rfc2217Line::telnetFault(std::string_view what) {
  brokeProtocol_ = true;
  lose("the server broke the Telnet protocol (" + std::string(what) + ")");
}

}  // namespace modemcheck::rfc2217
