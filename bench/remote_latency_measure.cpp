// How soon the reader recognises a reply that comes through ser2net: the same measure as over a
// pseudo-terminal, with ser2net (RFC 2217 on 127.0.0.1, started in the foreground with a
// configuration of our own) between the pty and the reader's network line. The latency runs from
// the write on the pty's master to the reader's return.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/modem_check.h"
#include "clock/real_clock.h"
#include "console/model/screen_model.h"
#include "console/screen.h"
#include "goals.h"
#include "measures.h"
#include "reply_timing.h"
#include "run/run_plan.h"
#include "run/session.h"
#include "serial/rfc2217/remote_port.h"
#include "support/scripted_keyboard.h"

extern char** environ;

namespace modemcheck::bench {
namespace {

// ser2net serving `device` on 127.0.0.1:`port`, for as long as this object lives.
struct Ser2net {
  Ser2net(const std::string& device, int port) {
    char directory[] = "/tmp/mc-bench-ser2net.XXXXXX";
    if (::mkdtemp(directory) == nullptr) return;
    workDir = directory;
    std::ofstream(workDir + "/ser2net.yaml")
        << "connection: &modem\n  accepter: telnet(rfc2217),tcp,127.0.0.1," << port
        << "\n  connector: serialdev," << device << ",9600n81,local\n"
        << "  options:\n    kickolduser: false\n    chardelay: false\n";
    std::string config = workDir + "/ser2net.yaml";
    std::string pidFile = workDir + "/ser2net.pid";
    const char* arguments[] = {"ser2net",       "-n",   "-u", "-c", config.c_str(), "-P",
                               pidFile.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, "ser2net", &actions, nullptr, const_cast<char**>(arguments), environ) !=
        0)
      pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Ser2net() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (!workDir.empty()) {
      std::remove((workDir + "/ser2net.yaml").c_str());
      std::remove((workDir + "/ser2net.pid").c_str());
      ::rmdir(workDir.c_str());
    }
  }
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;
  pid_t pid = -1;
  std::string workDir;
};

// A plain TCP connection to ser2net on `port`, with what ser2net sends first read away; -1 when
// none is taken within a few seconds (ser2net lets go of the port a moment after a close).
int connectBare(int port) {
  for (int tries = 0; tries < 50; ++tries) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      int on = 1;
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
      sleepFor(0.3);
      char discard[4096];
      ssize_t got = 1;
      while (got > 0) got = ::recv(fd, discard, sizeof discard, MSG_DONTWAIT);
      if (got == 0) {
        ::close(fd);  // turned away while the last connection is let go
        sleepFor(0.1);
        continue;
      }
      return fd;
    }
    if (fd >= 0) ::close(fd);
    sleepFor(0.1);
  }
  return -1;
}

// Waits and receives until a carriage return has come; false when the connection ends or a
// second passes without one.
bool receiveLineEnd(int socket) {
  const double giveUp = monotonicSeconds() + 1.0;
  for (;;) {
    pollfd entry{socket, POLLIN, 0};
    const double left = giveUp - monotonicSeconds();
    if (left <= 0) return false;
    timespec timeout{
        static_cast<time_t>(left),
        static_cast<long>((left - static_cast<double>(static_cast<time_t>(left))) * 1e9)};
    ::ppoll(&entry, 1, &timeout, nullptr);
    char bytes[256];
    ssize_t got = ::recv(socket, bytes, sizeof bytes, MSG_DONTWAIT);
    if (got == 0) return false;
    for (ssize_t i = 0; i < got; ++i) {
      if (bytes[i] == '\r') return true;
    }
  }
}

}  // namespace

std::vector<Row> measureRemoteRecognitionLatency(double localMedian) {
  const std::string name = "3b. the same through ser2net (RFC 2217 on 127.0.0.1)";
  int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr)
    return {{name, "no pty", "", false}};
  // The helper keeps the slave open, so each close of the port leaves the master alive.
  const std::string slavePath = ptsname(master);
  int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  const int port = 20000 + static_cast<int>(::getpid() % 30000);
  Ser2net server(slavePath, port);
  if (server.pid < 0) {
    ::close(master);
    return {{name, "ser2net not installed", "", true}};
  }

  RealClock clock;
  ScriptedKeyboard keys(clock);
  ScreenModel model(80, 25);
  Screen screen(model);
  auto line = rfc2217::remotePortLine(clock, "rfc2217://127.0.0.1:" + std::to_string(port));
  // The check as the program puts it together, on this measure's own lines and keys.
  RunPlan plan;
  RunServices services{.clock = clock,
                       .lines = {line.get(), nullptr, nullptr, nullptr},
                       .keys = keys,
                       .screen = screen};
  Session session{plan, services, RunSetup{}};
  SerialPort& serial = session.port();
  ModemCheck& check = session.check();
  fillResultTable(check);
  // ser2net needs a moment to listen; the open itself gives up after its bound.
  for (int tries = 0; tries < 50 && !line->isOpen(); ++tries) {
    sleepFor(0.1);
    serial.serialOpen(1, 8, 0, 9600, 0);
  }
  serial.serialWatchCarrier(0);
  if (!line->isOpen()) {
    ::close(master);
    return {{name, "no connection", "", false}};
  }
  // What ser2net passed on while the port was set up is not a reply.
  while (serial.serialHasData() != 0) serial.serialGetByte();

  int wrong = 0;
  std::vector<double> latencies = timeReplies(master, wrong, [&] {
    check.readModemResponse();
    return check.ResponseCode == 1;
  });
  serial.serialClose();
  // ser2net's own share: the same replies read by a bare socket that does nothing but wait and
  // receive, through the same server.
  int bareWrong = 0;
  std::vector<double> bare;
  if (int socket = connectBare(port); socket >= 0) {
    bare = timeReplies(master, bareWrong, [socket] { return receiveLineEnd(socket); });
    ::close(socket);
  }
  ::close(slave);
  ::close(master);

  const double median = quantile(latencies, 0.5);
  const double p99 = quantile(latencies, 0.99);
  if (verbose)
    std::fprintf(stderr, "latency through ser2net: %zu replies recognised, %d not\n",
                 latencies.size(), wrong);
  const double bareMedian = quantile(bare, 0.5);
  const bool bareComplete = bareWrong == 0 && bare.size() == static_cast<std::size_t>(kReplies);
  std::vector<Row> rows{
      {name + ", median of " + std::to_string(latencies.size()), fixed(median * 1e3, 3) + " ms", "",
       wrong == 0},
      {"3b. the same, 99th percentile", fixed(p99 * 1e3, 3) + " ms", "", true},
  };
  const std::string bareName = "3b. a bare socket's read through the same ser2net, median";
  const std::string overBareName = "3b. median through ser2net, the client against a bare socket";
  if (bareComplete && wrong == 0) {
    const double overBare = median / bareMedian;
    rows.push_back({bareName, fixed(bareMedian * 1e3, 3) + " ms", "", true});
    rows.push_back({overBareName, fixed(overBare, 2) + "x", kRemoteClientOverBareSocket.text,
                    kRemoteClientOverBareSocket.metBy(overBare)});
  } else {
    rows.push_back({overBareName, "not measured", kRemoteClientOverBareSocket.text, false});
  }
  const std::string ratioName = "3b. median through ser2net against the median on a pty";
  if (localMedian > 0.0 && wrong == 0) {
    const double ratio = median / localMedian;
    rows.push_back({ratioName, fixed(ratio, 2) + "x", kRemoteRecognitionRatio.text,
                    kRemoteRecognitionRatio.metBy(ratio)});
  } else {
    rows.push_back({ratioName, "not measured", kRemoteRecognitionRatio.text, false});
  }
  return rows;
}

}  // namespace modemcheck::bench
