// How soon the reader recognises a reply that comes through ser2net: the same measure as over a
// pseudo-terminal, with ser2net (RFC 2217 on 127.0.0.1, started in the foreground with a
// configuration of our own) between the pty and the reader's network line. The latency runs from
// the write on the pty's master to the reader's return.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/modem_check.h"
#include "clock/real_clock.h"
#include "console/model/screen_model.h"
#include "console/screen.h"
#include "goals.h"
#include "measures.h"
#include "serial/rfc2217/remote_port.h"
#include "support/scripted_keyboard.h"

extern char** environ;

namespace modemcheck::bench {
namespace {

constexpr int kReplies = 300;
constexpr double kShortestDelay = 0.0005;
constexpr double kLongestDelay = 0.0200;

void sleepFor(double seconds) {
  timespec wait{};
  wait.tv_sec = static_cast<time_t>(seconds);
  wait.tv_nsec = static_cast<long>((seconds - static_cast<double>(wait.tv_sec)) * 1e9);
  while (clock_nanosleep(CLOCK_MONOTONIC, 0, &wait, &wait) == EINTR) {
  }
}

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
  InputClock console(clock, keys);
  ScreenModel model(80, 25);
  Screen screen(model);
  auto line = rfc2217::remotePortLine(clock, "rfc2217://127.0.0.1:" + std::to_string(port));
  SerialPort serial(clock, {line.get(), nullptr, nullptr, nullptr});
  ModemCheck check(screen, console, serial);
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

  std::vector<std::atomic<double>> writtenAt(kReplies);
  std::atomic<int> asked{-1};
  std::thread writer([&] {
    std::mt19937 random(20240517);
    std::uniform_real_distribution<double> delay(kShortestDelay, kLongestDelay);
    for (int i = 0; i < kReplies; ++i) {
      while (asked.load(std::memory_order_acquire) < i) asked.wait(i - 1);
      sleepFor(delay(random));
      std::atomic<double>& at = writtenAt[static_cast<std::size_t>(i)];
      at.store(monotonicSeconds(), std::memory_order_release);
      if (::write(master, "OK\r\n", 4) != 4) at.store(-1.0, std::memory_order_release);
    }
  });

  std::vector<double> latencies;
  int wrong = 0;
  for (int i = 0; i < kReplies; ++i) {
    asked.store(i, std::memory_order_release);
    asked.notify_one();
    check.readModemResponse();
    const double returnedAt = monotonicSeconds();
    double at = writtenAt[static_cast<std::size_t>(i)].load(std::memory_order_acquire);
    if (check.ResponseCode != 1 || at <= 0.0) {
      ++wrong;
      continue;
    }
    latencies.push_back(returnedAt - at);
  }
  writer.join();
  serial.serialClose();
  ::close(slave);
  ::close(master);

  const double median = quantile(latencies, 0.5);
  const double p99 = quantile(latencies, 0.99);
  if (verbose)
    std::fprintf(stderr, "latency through ser2net: %zu replies recognised, %d not\n",
                 latencies.size(), wrong);
  std::vector<Row> rows{
      {name + ", median of " + std::to_string(latencies.size()), fixed(median * 1e3, 3) + " ms", "",
       wrong == 0},
      {"3b. the same, 99th percentile", fixed(p99 * 1e3, 3) + " ms", "", true},
  };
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
