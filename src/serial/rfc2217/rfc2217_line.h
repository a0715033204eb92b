#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "clock/clock.h"
#include "serial/port_outcome.h"
#include "serial/rfc2217/com_port_codec.h"
#include "serial/rfc2217/remote_address.h"
#include "serial/rfc2217/telnet_session.h"
#include "serial/rfc2217/transport.h"
#include "serial/serial_line.h"

namespace modemcheck::rfc2217 {

// A serial port on a server, reached over TCP with Telnet and COM-PORT-OPTION. Each open is one
// connection: connect, agree on COM-PORT-OPTION, set the speed and 8N1 without flow control,
// ask to be told of carrier changes, empty the server's buffers; each close ends it. The open
// waits, through the clock, at most kOpenBound seconds for all of that, and fails with a reason
// (failure()) rather than probe a modem whose speed it could not set.
//
// While open nothing here waits. A connection lost mid-run leaves the line like a device that
// has gone away: no bytes, nothing taken, carrier read as present, until close().
class Rfc2217Line : public SerialLine, private TelnetSession::Events {
 public:
  static constexpr double kOpenBound = 5.0;
  // How long the open waits, once the speed is confirmed, for the rest of the answers and the
  // first modem state.
  static constexpr double kAnswerGrace = 1.0;
  // The pauses before connecting again when a server ends a connection during the open.
  static constexpr double kFirstRetryPause = 0.05;
  static constexpr double kLongestRetryPause = 0.8;
  // How often carrierDetect() asks a server that does not tell of modem-state changes.
  static constexpr double kAskInterval = 1.0;
  // The received bytes held for the port above; beyond this the server is read no further, so
  // a flood waits in the network instead of in memory.
  static constexpr std::size_t kReceiveLimit = 64 * 1024;
  // The most bytes one look at the connection takes off it: whatever the server sends, the
  // reader's wait (signals, deadlines, keys) comes round after this much work.
  static constexpr std::size_t kReadBudget = 16 * 1024;
  // Escaped bytes not yet taken by the connection, beyond which write() takes nothing.
  static constexpr std::size_t kSendBacklog = 4096;

  // `device` is the port as the user named it, for the reasons shown.
  Rfc2217Line(Clock& clock, RemoteAddress address, std::unique_ptr<Transport> transport,
              std::string device = {});
  ~Rfc2217Line() override;
  Rfc2217Line(const Rfc2217Line&) = delete;
  Rfc2217Line& operator=(const Rfc2217Line&) = delete;

  bool open(const LineSettings& settings) override;
  void close() override;
  bool isOpen() const override { return open_; }
  std::size_t read(std::span<std::uint8_t> into) override;
  std::size_t write(std::span<const std::uint8_t> bytes) override;
  ModemLines outputLines() override { return lines_; }
  void setOutputLines(ModemLines lines) override;
  bool carrierDetect() override;
  WakeSource wakeSource() const override;
  // Nothing before the first open; then opened, why the last open failed (state failed, the
  // reason as detail), or that the connection broke while open (vanished).
  std::optional<PortOutcome> openOutcome() const override;

  // Why the last open failed or the connection was lost, as a phrase; empty while all went well.
  const std::string& failure() const { return failure_; }
  // The connection broke while the line was open.
  bool connectionLost() const { return gone_; }
  const RemoteAddress& address() const { return address_; }

 private:
  struct Answers {
    std::optional<std::uint32_t> baud;
    std::optional<std::uint8_t> dataSize;
    std::optional<std::uint8_t> parity;
    std::optional<std::uint8_t> stopSize;
    std::optional<std::uint8_t> flowControl;
  };

  bool connect(double deadline);
  bool negotiateOption(double deadline);
  bool applySettings(const LineSettings& settings, double deadline);
  std::optional<std::string> contradiction(const LineSettings& settings) const;
  template <typename Done>
  bool pumpUntil(Done done, double deadline);
  bool refuse(std::string why);
  void lose(std::string why);
  void pump();
  void flush();
  void send(const Message& message);
  void sendControl(Control value);
  void disconnect();

  void telnetData(std::span<const std::uint8_t> data) override;
  void telnetOption(Verb verb, std::uint8_t option) override;
  void telnetSubnegotiation(std::uint8_t option, std::span<const std::uint8_t> body) override;
  void telnetFault(std::string_view what) override;

  Clock& clock_;
  RemoteAddress address_;
  std::string device_;
  bool tried_ = false;       // an open has been attempted
  bool openFailed_ = false;  // and the last one failed
  std::unique_ptr<Transport> transport_;
  std::optional<TelnetSession> session_;  // one per connection
  bool open_ = false;
  bool gone_ = false;
  bool brokeProtocol_ = false;  // the connection ended because the server broke Telnet
  std::string failure_;
  std::string lastEnd_;  // how the last connection ended, while the open tries again

  bool optionAccepted_ = false;
  bool optionRefused_ = false;
  Answers answers_;
  std::optional<std::uint8_t> modemState_;
  bool askingForState_ = false;  // the server did not tell the state by itself
  double lastAsk_ = 0.0;

  std::deque<std::uint8_t> received_;
  ModemLines lines_;
  std::optional<ModemLines> sentLines_;  // what SET-CONTROL last asked for on this connection
};

}  // namespace modemcheck::rfc2217
