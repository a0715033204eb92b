/*
 * Plays the server end of an RFC 2217 connection in memory, with every moment taken from the
 * injected clock. Client bytes enter through send(), which runs them through libtelnet; its
 * callbacks come back synchronously through dispatch() to handle(), which records requests, feeds
 * the device and queues replies. Nothing is delivered directly: libtelnet's output lands in a
 * queue ordered by time, and receive() hands out what is due, together with any flood. sendingAt_
 * carries the due time into those callbacks, so it must be set before each libtelnet call that may
 * emit bytes. connect() only starts an attempt; progress() completes it and creates the Telnet
 * state.
 */
#include "remote/scripted_server.h"

#include <cstddef>
// libtelnet.h uses size_t without including its header.
#include <libtelnet.h>

#include <algorithm>

#include "serial/rfc2217/com_port_codec.h"

namespace modemcheck::testing {
namespace {

using rfc2217::Command;
using rfc2217::kComPortOption;
using rfc2217::kServerOffset;

// Each row gives what this end may do itself, then what it lets the client do. The COM port option
// is therefore accepted from the client (DO) but not offered by the server (WONT). The -1 row ends
// the table for libtelnet.
constexpr telnet_telopt_t kAccepting[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {kComPortOption, TELNET_WONT, TELNET_DO},
    {-1, 0, 0},
};
// With no row for the COM port option, libtelnet itself answers the client's offer with DONT.
constexpr telnet_telopt_t kRefusing[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
};

std::uint8_t code(Command command) {
  return static_cast<std::uint8_t>(command);
}

}  // namespace

ScriptedServer::ScriptedServer(Clock& clock, ServerBehaviour behaviour, SerialLine* device)
    : clock_(clock), behaviour_(behaviour), device_(device) {}

ScriptedServer::~ScriptedServer() {
  // This closes an open device too, so the device and the clock must outlive the server.
  disconnect();
}

void ScriptedServer::sendData(double at, std::string_view data) {
  // Telnet state exists only from a successful progress() until disconnect(); data offered outside
  // that time is dropped.
  if (telnet_ == nullptr) return;
  sendingAt_ = at;
  telnet_send(telnet_, data.data(), data.size());
}

void ScriptedServer::sendRaw(double at, std::vector<std::uint8_t> bytes) {
  outgoing_.push_back({at, std::move(bytes)});
  // The sort must be stable: chunks due at the same moment keep the order they were queued in, as
  // successive replies to one send() need.
  std::stable_sort(outgoing_.begin(), outgoing_.end(),
                   [](const Chunk& a, const Chunk& b) { return a.at < b.at; });
}

void ScriptedServer::setCarrier(double at, bool present) {
  // The new value is kept even when no notification goes out, and a later one reports it. While
  // notifying with an open device, the next pullFromDevice() returns to the device's own level.
  carrier_ = present;
  if (notifying_) notifyState(at);
}

std::size_t ScriptedServer::countOf(std::uint8_t command) const {
  return static_cast<std::size_t>(
      std::count_if(requests_.begin(), requests_.end(),
                    [command](const auto& body) { return !body.empty() && body[0] == command; }));
}

void ScriptedServer::connect(const rfc2217::RemoteAddress&) {
  // Drops the old connection's Telnet state and queued bytes, so bytes queued before connect() are
  // lost. The recorded requests, received data, line states and counters carry over.
  disconnect();
  failure_.clear();
  state_ = State::connecting;
  connectAt_ = behaviour_.connect == ServerBehaviour::Connect::silent
                   ? kNoDeadline
                   : clock_.monotonicNow() + behaviour_.latency;
}

ScriptedServer::State ScriptedServer::progress() {
  // A silent server has no deadline to reach, so it stays connecting; the other kinds are settled
  // at the first call after the latency.
  if (state_ != State::connecting || clock_.monotonicNow() < connectAt_) return state_;
  if (behaviour_.connect == ServerBehaviour::Connect::refuse) {
    failure_ = "connection refused";
    state_ = State::failed;
    return state_;
  }
  state_ = State::connected;
  ++connections_;
  // With turnsAway 2, connections 1 and 2 get a closing time one latency from now and the third
  // gets none. This overwrites a time set through closeAt() before the connection was made.
  closeAt_ = connections_ <= behaviour_.turnsAway ? clock_.monotonicNow() + behaviour_.latency
                                                  : kNoDeadline;
  floodStart_ = clock_.monotonicNow() + behaviour_.floodAfter;
  floodLeft_ = behaviour_.flood.empty() ? 0 : behaviour_.floodBytes;
  floodBlockAt_ = 0;
  // Whole repetitions of the pattern, some kilobytes of them, so the flood is copied in blocks.
  floodBlock_.clear();
  // A 3-byte pattern gives 4098 bytes, 1366 repetitions. Since the block holds only whole ones,
  // wrapping from its end to its start continues the pattern unbroken.
  while (!behaviour_.flood.empty() && floodBlock_.size() < 4096)
    floodBlock_.insert(floodBlock_.end(), behaviour_.flood.begin(), behaviour_.flood.end());
  floodSent_ = 0;
  telnet_ =
      telnet_init(behaviour_.option == ServerBehaviour::Option::refuse ? kRefusing : kAccepting,
                  &ScriptedServer::dispatch, 0, this);
  return state_;
}

// False for an empty pattern, because progress() then leaves floodLeft_ at 0; the divisions by the
// pattern's size rely on this.
bool ScriptedServer::flooding() const {
  return floodLeft_ > 0 && clock_.monotonicNow() >= floodStart_;
}

// The flood's bytes that have reached the wire by now and are not yet taken.
std::size_t ScriptedServer::floodArrived() const {
  if (!flooding()) return 0;
  const double sent = (clock_.monotonicNow() - floodStart_) * behaviour_.floodRate;
  const std::size_t size = behaviour_.flood.size();
  // Rounds down to whole repetitions: with a 3-byte pattern and 10 bytes' worth of time, 9 are
  // due. The cap keeps the conversion from double within the range of size_t.
  const std::size_t due = static_cast<std::size_t>(std::min(sent, 1e15)) / size * size;
  // The total may end inside a repetition: of 10 bytes in threes, the last one is delivered alone
  // once 12 are due.
  return std::min(floodLeft_, due > floodSent_ ? due - floodSent_ : 0);
}

std::size_t ScriptedServer::takeFlood(std::span<std::uint8_t> into) {
  std::size_t count = 0;
  // Trimming the span to what has arrived bounds the loop, which may go round the block several
  // times for a large buffer.
  into = into.first(std::min(into.size(), floodArrived()));
  while (count < into.size()) {
    const std::size_t take = std::min(into.size() - count, floodBlock_.size() - floodBlockAt_);
    std::copy_n(floodBlock_.begin() + static_cast<std::ptrdiff_t>(floodBlockAt_), take,
                into.begin() + static_cast<std::ptrdiff_t>(count));
    count += take;
    floodBlockAt_ = (floodBlockAt_ + take) % floodBlock_.size();
  }
  floodLeft_ -= count;
  floodTaken_ += count;
  floodSent_ += count;
  return count;
}

double ScriptedServer::nextArrival() const {
  double next = outgoing_.empty() ? kNoDeadline : outgoing_.front().at;
  if (floodLeft_ > 0) {
    // The next whole repetition's arrival, half a byte late so that rounding cannot put it
    // before its last byte.
    const double size = static_cast<double>(floodSent_ + behaviour_.flood.size()) + 0.5;
    next = std::min(next, floodArrived() > 0 ? clock_.monotonicNow()
                                             : floodStart_ + size / behaviour_.floodRate);
  }
  if (device_ != nullptr && device_->isOpen())
    next = std::min(next, device_->wakeSource().nextEvent);
  // The closing time counts as an arrival, so a waiting client wakes to learn of the end.
  return std::min(next, closeAt_);
}

void ScriptedServer::pullFromDevice() {
  if (device_ == nullptr || !device_->isOpen() || telnet_ == nullptr) return;
  std::uint8_t chunk[256];
  // Stamped with the present moment, so the receive() that called this can deliver the device's
  // data at once.
  sendingAt_ = clock_.monotonicNow();
  while (std::size_t got = device_->read(chunk)) {
    telnet_send(telnet_, reinterpret_cast<const char*>(chunk), got);
  }
  if (notifying_ && device_->carrierDetect() != carrier_) {
    // The two levels differ here, so flipping takes the device's. The notice is queued after the
    // data read above.
    carrier_ = !carrier_;
    notifyState(clock_.monotonicNow());
  }
}

ScriptedServer::Received ScriptedServer::receive(std::span<std::uint8_t> into) {
  if (state_ != State::connected) return {0, state_ == State::failed};
  pullFromDevice();
  const double now = clock_.monotonicNow();
  std::size_t count = 0;
  // A repetition cut at the end of the last take is finished before anything else goes out.
  if (flooding()) {
    // The position within the block, modulo the pattern's size, is how much of a repetition is
    // already out: 5 in a 3-byte pattern means 2, so 1 byte is still owed.
    if (const std::size_t cut = floodBlockAt_ % behaviour_.flood.size(); cut != 0)
      count += takeFlood(into.first(std::min(into.size(), behaviour_.flood.size() - cut)));
  }
  while (!outgoing_.empty() && outgoing_.front().at <= now && count < into.size()) {
    Chunk& chunk = outgoing_.front();
    std::size_t take = std::min(chunk.bytes.size(), into.size() - count);
    std::copy_n(chunk.bytes.begin(), take, into.begin() + static_cast<std::ptrdiff_t>(count));
    count += take;
    // A chunk larger than the room left stays at the front with its remainder for the next call.
    chunk.bytes.erase(chunk.bytes.begin(), chunk.bytes.begin() + static_cast<std::ptrdiff_t>(take));
    if (chunk.bytes.empty()) outgoing_.pop_front();
  }
  if (flooding()) count += takeFlood(into.subspan(count));
  // The end is reported only by a call that delivered nothing, so bytes already due reach the
  // client first.
  if (count == 0 && now >= closeAt_) {
    failure_ = "the server closed the connection";
    return {0, true};
  }
  return {count, false};
}

std::size_t ScriptedServer::send(std::span<const std::uint8_t> bytes) {
  if (state_ != State::connected || clock_.monotonicNow() >= closeAt_) return 0;
  // Zero tells the client that nothing was taken, so the bytes remain its own to send again.
  if (!behaviour_.readsDuringFlood && flooding()) return 0;
  // A server silent about options still takes the bytes, but they never reach libtelnet: no reply,
  // no recorded request, no data for the device.
  if (behaviour_.option != ServerBehaviour::Option::silent) {
    sendingAt_ = clock_.monotonicNow() + behaviour_.latency;
    telnet_recv(telnet_, reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  return bytes.size();
}

void ScriptedServer::disconnect() {
  if (telnet_ != nullptr) telnet_free(telnet_);
  telnet_ = nullptr;
  if (device_ != nullptr && device_->isOpen()) device_->close();
  outgoing_.clear();
  notifying_ = false;
  // A refused attempt stays failed through a disconnect; connect() is what clears it.
  if (state_ != State::failed) state_ = State::idle;
}

WakeSource ScriptedServer::wakeSource(WakeSource::Ready ready) const {
  if (state_ == State::connecting) return {.nextEvent = connectAt_};
  if (state_ != State::connected) return {};
  if (ready == WakeSource::Ready::write) {
    // A server that reads nothing during its flood has no room for the client until it ends.
    if (!behaviour_.readsDuringFlood && floodLeft_ > 0) return {};
    return {.nextEvent = clock_.monotonicNow()};
  }
  return {.nextEvent = nextArrival()};
}

void ScriptedServer::dispatch(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<ScriptedServer*>(self)->handle(*event);
}

void ScriptedServer::handle(const telnet_event_t& event) {
  switch (event.type) {
    case TELNET_EV_SEND: {
      auto* data = reinterpret_cast<const std::uint8_t*>(event.data.buffer);
      // libtelnet does no output of its own. The bytes are copied because its buffer need not
      // outlast the callback.
      sendRaw(sendingAt_, std::vector<std::uint8_t>(data, data + event.data.size));
      break;
    }
    case TELNET_EV_DATA:
      deviceReceived_.append(event.data.buffer, event.data.size);
      if (device_ != nullptr && device_->isOpen())
        device_->write({reinterpret_cast<const std::uint8_t*>(event.data.buffer), event.data.size});
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (event.sub.telopt == kComPortOption)
        request({reinterpret_cast<const std::uint8_t*>(event.sub.buffer), event.sub.size});
      break;
    default:
      break;
  }
}

void ScriptedServer::answer(std::vector<std::uint8_t> body, double at) {
  // A reply carries the client's command code plus the server offset. The body must not be empty;
  // request() turns empty ones away before any answer.
  body[0] = static_cast<std::uint8_t>(body[0] + kServerOffset);
  sendingAt_ = at;
  telnet_subnegotiation(telnet_, static_cast<char>(kComPortOption),
                        reinterpret_cast<const char*>(body.data()), body.size());
}

void ScriptedServer::notifyState(double at) {
  if (telnet_ == nullptr) return;
  answer({code(Command::notifyModemState),
          static_cast<std::uint8_t>(carrier_ ? rfc2217::kCarrierDetect : 0)},
         at);
}

void ScriptedServer::request(std::span<const std::uint8_t> body) {
  if (body.empty()) return;
  requests_.emplace_back(body.begin(), body.end());
  // Set by send() to one latency after the client's bytes came in, and so the time of every reply
  // below.
  const double at = sendingAt_;
  std::vector<std::uint8_t> echo(body.begin(), body.end());
  switch (static_cast<Command>(body[0])) {
    case Command::setBaudRate:
      if (body.size() == 5) {
        // Four bytes, highest first: 00 00 25 80 gives 0x25 * 256 + 0x80 = 9600.
        baud_ = (std::uint32_t{body[1]} << 24) | (std::uint32_t{body[2]} << 16) |
                (std::uint32_t{body[3]} << 8) | body[4];
        if (device_ != nullptr) {
          // The device takes its speed on opening, so a new speed means closing and reopening it,
          // then applying the remembered DTR and RTS again.
          if (device_->isOpen()) device_->close();
          device_->open({.baud = static_cast<long>(baud_)});
          device_->setOutputLines({dtr_, rts_});
        }
      }
      if (behaviour_.answeredBaud) echo = rfc2217::setBaudRate(*behaviour_.answeredBaud);
      if (behaviour_.answersSettings) answer(echo, at);
      break;
    case Command::setDataSize:
    case Command::setParity:
    case Command::setStopSize:
      if (behaviour_.answersSettings) answer(echo, at);
      break;
    case Command::setControl:
      if (body.size() != 2) break;
      // Values 1 to 3 are echoed; 8 and 9 raise and drop DTR, 11 and 12 do the same for RTS, and
      // these four get no reply.
      if (body[1] >= 1 && body[1] <= 3 && behaviour_.answersSettings) answer(echo, at);
      if (body[1] == 8 || body[1] == 9) dtr_ = body[1] == 8;
      if (body[1] == 11 || body[1] == 12) rts_ = body[1] == 11;
      if (device_ != nullptr && device_->isOpen()) device_->setOutputLines({dtr_, rts_});
      break;
    case Command::setModemStateMask:
      if (behaviour_.notifiesModemState) {
        notifying_ = true;
        // The level is read first so that the opening notice is true to the device and
        // pullFromDevice() later reports only changes.
        if (device_ != nullptr && device_->isOpen()) carrier_ = device_->carrierDetect();
        notifyState(at);
      }
      break;
    case Command::notifyModemState:
      // A direct question is answered whether or not a mask was set before.
      if (behaviour_.answersStateAsks) notifyState(at);
      break;
    default:
      break;
  }
}

}  // namespace modemcheck::testing
