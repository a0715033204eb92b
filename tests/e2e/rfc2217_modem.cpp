// rfc2217_modem: the simulated Hayes modem behind a small RFC 2217 server on 127.0.0.1, a peer
// that shows what ser2net in front of a pseudo-terminal cannot: DTR reaching the modem and the
// modem's carrier detect told back with NOTIFY-MODEMSTATE.
//
//   rfc2217_modem [--answers=1200,2400,9600] [--carrier-wait=never] [--seconds=N] [--log=FILE]
//                 [--flood=offers|nops]
//
// --carrier-wait=never: a modem that never gives up an answer (no NO CARRIER, whatever S7 says).
//
// A hostile server too: --flood=offers sends IAC WILL over and over from the start of each
// connection and never reads; --flood=nops serves the modem as usual and sends IAC NOP pairs as
// fast as the connection takes them between its answers.
//
// Prints the TCP port it listens on, then serves one connection at a time until SIGTERM,
// SIGINT or SIGHUP arrives or N seconds have passed. The log has one line per change of DTR
// and of the carrier the server reports, with the time.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "clock/real_clock.h"
#include "remote/scripted_server.h"
#include "simulated/demo_profile.h"
#include "simulated/hayes_modem.h"

namespace {

using modemcheck::testing::ScriptedServer;
using modemcheck::testing::ServerBehaviour;

volatile sig_atomic_t stopSignal = 0;

void onStop(int signal) {
  stopSignal = signal;
}

struct Arguments {
  modemcheck::ModemProfile profile = modemcheck::demoModemProfile();
  double seconds = 600.0;
  std::string logPath;
  std::string flood;
};

std::optional<Arguments> parseArguments(int argc, char** argv) {
  Arguments arguments;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument.starts_with("--answers=")) {
      std::set<long> speeds;
      std::stringstream items(std::string(argument.substr(10)));
      std::string item;
      while (std::getline(items, item, ',')) speeds.insert(std::strtol(item.c_str(), nullptr, 10));
      arguments.profile.answersAt = speeds;
    } else if (argument == "--carrier-wait=never") {
      arguments.profile.givesUpAnswering = false;
    } else if (argument.starts_with("--seconds=")) {
      arguments.seconds = std::strtod(argv[i] + 10, nullptr);
    } else if (argument == "--flood=offers" || argument == "--flood=nops") {
      arguments.flood = std::string(argument.substr(8));
    } else if (argument.starts_with("--log=")) {
      arguments.logPath = std::string(argument.substr(6));
    } else {
      return std::nullopt;
    }
  }
  return arguments;
}

int listenOnLoopback(std::uint16_t& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(fd, 4) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    ::close(fd);
    return -1;
  }
  port = ntohs(address.sin_port);
  return fd;
}

class Session {
 public:
  Session(modemcheck::RealClock& clock, modemcheck::HayesModem& modem, std::FILE* log, double start,
          const std::string& flood)
      : clock_(clock),
        server_(clock, behaviourFor(flood), &modem),
        reads_(flood != "offers"),
        log_(log),
        start_(start) {
    server_.connect({});
    server_.progress();
  }

  // Serves `client` until it closes, a stop signal or `end`.
  void serve(int client, double end) {
    while (stopSignal == 0 && clock_.monotonicNow() < end) {
      if (!forwardToClient(client)) return;
      noteChanges();
      const double wakeAt =
          std::min(end, server_.wakeSource(modemcheck::WakeSource::Ready::read).nextEvent);
      const double left = std::max(0.0, wakeAt - clock_.monotonicNow());
      // A server that reads nothing only learns of the client's end when a send fails.
      pollfd entry{client, static_cast<short>(reads_ ? POLLIN : 0), 0};
      int ready = ::poll(&entry, 1, static_cast<int>(std::ceil(left * 1000.0)));
      if (ready < 0 && errno != EINTR) return;
      if (ready > 0) {
        std::array<std::uint8_t, 4096> bytes{};
        ssize_t got = ::recv(client, bytes.data(), bytes.size(), 0);
        if (got <= 0) return;
        server_.send({bytes.data(), static_cast<std::size_t>(got)});
      }
    }
  }

 private:
  static ServerBehaviour behaviourFor(const std::string& flood) {
    ServerBehaviour behaviour{.latency = 0.0};
    if (flood.empty()) return behaviour;
    behaviour.flood = flood == "offers" ? std::vector<std::uint8_t>{255, 251, 24}
                                        : std::vector<std::uint8_t>{255, 241};
    behaviour.floodBytes = SIZE_MAX;
    behaviour.floodRate = 1e12;  // as fast as the connection takes it
    behaviour.readsDuringFlood = flood != "offers";
    return behaviour;
  }

  // Sends what the server has for the client, at most a megabyte at a time so that a flood
  // leaves room for the client's requests; false once the client has gone.
  bool forwardToClient(int client) {
    std::array<std::uint8_t, 64 * 1024> bytes{};
    for (std::size_t sent = 0; sent < 1024 * 1024;) {
      auto got = server_.receive(bytes);
      if (got.size == 0) return true;
      if (::send(client, bytes.data(), got.size, MSG_NOSIGNAL) < 0) return errno == EINTR;
      sent += got.size;
    }
    return true;
  }

  void noteChanges() {
    if (log_ == nullptr) return;
    const double at = clock_.monotonicNow() - start_;
    if (server_.dtr() != dtr_) {
      dtr_ = server_.dtr();
      std::fprintf(log_, "%10.3f dtr %s\n", at, dtr_ ? "on" : "off");
    }
    if (server_.carrier() != carrier_) {
      carrier_ = server_.carrier();
      std::fprintf(log_, "%10.3f carrier %s\n", at, carrier_ ? "on" : "off");
    }
    std::fflush(log_);
  }

  modemcheck::RealClock& clock_;
  ScriptedServer server_;
  bool reads_;
  std::FILE* log_;
  double start_;
  bool dtr_ = false;
  bool carrier_ = true;
};

}  // namespace

int main(int argc, char** argv) {
  std::optional<Arguments> arguments = parseArguments(argc, argv);
  if (!arguments) {
    std::fprintf(stderr,
                 "usage: %s [--answers=SPEED,...] [--seconds=N] [--log=FILE] "
                 "[--flood=offers|nops]\n",
                 argv[0]);
    return 2;
  }
  std::FILE* log =
      arguments->logPath.empty() ? nullptr : std::fopen(arguments->logPath.c_str(), "w");
  struct sigaction action {};
  action.sa_handler = onStop;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);

  std::uint16_t port = 0;
  int listener = listenOnLoopback(port);
  if (listener < 0) {
    std::fprintf(stderr, "rfc2217_modem: cannot listen: %s\n", std::strerror(errno));
    return 1;
  }
  std::printf("%u\n", port);
  std::fflush(stdout);

  modemcheck::RealClock clock;
  const double start = clock.monotonicNow();
  const double end = start + arguments->seconds;
  // The modem is the device behind the server: it keeps its state from connection to connection.
  modemcheck::HayesModem modem(clock, arguments->profile);
  while (stopSignal == 0 && clock.monotonicNow() < end) {
    pollfd entry{listener, POLLIN, 0};
    if (::poll(&entry, 1, 200) <= 0) continue;
    int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    {
      Session session(clock, modem, log, start, arguments->flood);
      session.serve(client, end);
    }
    ::close(client);
  }
  ::close(listener);
  if (log != nullptr) std::fclose(log);
  return 0;
}
