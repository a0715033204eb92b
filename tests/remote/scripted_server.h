#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock/clock.h"
#include "serial/rfc2217/transport.h"
#include "serial/serial_line.h"

struct telnet_t;
union telnet_event_t;

namespace modemcheck::testing {

// How a scripted RFC 2217 server behaves: the healthy one by default, and one switch per fault
// the line must meet.
struct ServerBehaviour {
  enum class Connect { accept, refuse, silent };
  enum class Option { accept, refuse, silent };

  Connect connect = Connect::accept;
  Option option = Option::accept;
  bool answersSettings = true;
  std::optional<std::uint32_t> answeredBaud =
      std::nullopt;                // answers this speed whatever was asked
  bool notifiesModemState = true;  // tells the modem state when the mask is set
  bool answersStateAsks = true;    // answers an empty NOTIFY-MODEMSTATE
  double latency = 0.010;          // from a request to its answer
  int turnsAway = 0;  // the first N connections are closed at once, as a busy server does
  // A hostile server: from `floodAfter` seconds into each connection it puts `flood` on the wire
  // over and over, `floodBytes` in all at `floodRate` bytes a second (behind its answers, each
  // repetition whole); with `readsDuringFlood` false it takes nothing from the client meanwhile.
  std::vector<std::uint8_t> flood = {};
  double floodAfter = 0.0;
  std::size_t floodBytes = 0;
  double floodRate = 64e6;
  bool readsDuringFlood = true;
};

// The server end of a connection on virtual time, in place of a TCP socket: it speaks Telnet
// with COM-PORT-OPTION through its own libtelnet instance and records what the client asked.
// Behind it stands `device` (a simulated modem) or nothing; the test may also push bytes, carrier
// changes, a broken stream or the end of the connection at set moments.
class ScriptedServer : public rfc2217::Transport {
 public:
  ScriptedServer(Clock& clock, ServerBehaviour behaviour, SerialLine* device = nullptr);
  ~ScriptedServer() override;
  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;

  // Data from the device's side, sent escaped at `at`.
  void sendData(double at, std::string_view data);
  // Bytes put on the wire as they are, at `at`.
  void sendRaw(double at, std::vector<std::uint8_t> bytes);
  // The carrier as the server reports it; notified at `at` when it notifies.
  void setCarrier(double at, bool present);
  // Ends the connection at `at`.
  void closeAt(double at) { closeAt_ = at; }

  // Data bytes the device received, unescaped.
  const std::string& deviceReceived() const { return deviceReceived_; }
  // Every COM-PORT-OPTION request of the client (command code first), oldest first.
  const std::vector<std::vector<std::uint8_t>>& requests() const { return requests_; }
  std::size_t countOf(std::uint8_t command) const;
  int connections() const { return connections_; }
  // Bytes of the flood the client has taken, over all connections.
  std::size_t floodTaken() const { return floodTaken_; }
  bool dtr() const { return dtr_; }
  bool rts() const { return rts_; }
  std::uint32_t baud() const { return baud_; }
  // The carrier as the server last reported it.
  bool carrier() const { return carrier_; }

  void connect(const rfc2217::RemoteAddress& address) override;
  State progress() override;
  const std::string& failure() const override { return failure_; }
  Received receive(std::span<std::uint8_t> into) override;
  std::size_t send(std::span<const std::uint8_t> bytes) override;
  void disconnect() override;
  WakeSource wakeSource(WakeSource::Ready ready) const override;

 private:
  struct Chunk {
    double at;
    std::vector<std::uint8_t> bytes;
  };
  static void dispatch(telnet_t* telnet, telnet_event_t* event, void* self);
  void handle(const telnet_event_t& event);
  void request(std::span<const std::uint8_t> body);
  void answer(std::vector<std::uint8_t> body, double at);
  void notifyState(double at);
  void pullFromDevice();
  double nextArrival() const;
  bool flooding() const;
  std::size_t takeFlood(std::span<std::uint8_t> into);
  std::size_t floodArrived() const;

  Clock& clock_;
  ServerBehaviour behaviour_;
  SerialLine* device_;
  telnet_t* telnet_ = nullptr;
  State state_ = State::idle;
  double connectAt_ = kNoDeadline;
  double closeAt_ = kNoDeadline;
  double sendingAt_ = 0.0;  // when what the library emits now goes on the wire
  std::string failure_;
  std::deque<Chunk> outgoing_;
  std::vector<std::vector<std::uint8_t>> requests_;
  std::string deviceReceived_;
  int connections_ = 0;
  double floodStart_ = kNoDeadline;
  std::size_t floodLeft_ = 0;
  std::vector<std::uint8_t> floodBlock_;
  std::size_t floodBlockAt_ = 0;  // where in the block the flood stopped
  std::size_t floodSent_ = 0;     // on this connection
  std::size_t floodTaken_ = 0;
  bool carrier_ = true;
  bool notifying_ = false;
  bool dtr_ = false;
  bool rts_ = false;
  std::uint32_t baud_ = 0;
};

}  // namespace modemcheck::testing
