// --list on a mocked machine of many USB modems (umockdev, in the discovery tests' private mount
// namespace): the whole process from its start to its exit, at two machine sizes, and the
// growth per device between them. Needs root (for the namespace) and umockdev-run; without them
// the rows say so.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "measures.h"

#ifndef MODEMCHECK_BINARY
#error "MODEMCHECK_BINARY must name the built modemcheck"
#endif
#ifndef MODEMCHECK_MOCK_MACHINE
#error "MODEMCHECK_MOCK_MACHINE must name tests/discovery/mock_machine.sh"
#endif

namespace modemcheck::bench {
namespace {

constexpr int kRuns = 15;
constexpr int kSmall = 8;
constexpr int kLarge = 64;

// A machine of `count` USB modems, each with a by-id link, its interface and its USB device.
std::string machineOf(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const std::string port = std::to_string(i + 2);
    const std::string tty = "ttyACM" + std::to_string(i);
    const std::string usb = "/devices/pci0000:00/0000:00:14.0/usb1/1-" + port;
    const std::string id = "usb-Bench_Modem_" + std::to_string(1000 + i) + "-if00";
    char product[16];
    std::snprintf(product, sizeof product, "%04x", i);
    text += "P: " + usb + "/1-" + port + ":1.0/tty/" + tty + "\nN: " + tty + "\nS: serial/by-id/" +
            id + "\nE: DEVNAME=/dev/" + tty + "\nE: SUBSYSTEM=tty\nE: DEVLINKS=/dev/serial/by-id/" +
            id + "\nA: dev=166:" + std::to_string(i) + "\n\n";
    text += "P: " + usb + "/1-" + port +
            ":1.0\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=cdc_acm\n"
            "L: driver=../../../../../../bus/usb/drivers/cdc_acm\n\n";
    text += "P: " + usb +
            "\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nA: idVendor=f00d\nA: idProduct=" + product +
            "\nA: manufacturer=Bench\nA: product=Modem\n\n";
  }
  return text;
}

// The median seconds of `modemcheck --list` on the machine described in `file`, or a negative
// number when it could not be measured.
double medianListSeconds(const std::string& file) {
  const std::string command = std::string("bash '") + MODEMCHECK_MOCK_MACHINE + "' --device='" +
                              file + "' -- /proc/" + std::to_string(::getpid()) +
                              "/exe --list-runs=" + std::to_string(kRuns) + " 2>/dev/null";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1.0;
  double seconds = -1.0;
  if (std::fscanf(pipe, "%lf", &seconds) != 1) seconds = -1.0;
  return ::pclose(pipe) == 0 ? seconds : -1.0;
}

}  // namespace

int timeDeviceListRuns(int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double started = monotonicSeconds();
    const pid_t child = ::fork();
    if (child == 0) {
      std::freopen("/dev/null", "w", stdout);
      ::execl(MODEMCHECK_BINARY, MODEMCHECK_BINARY, "--list", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
      return 1;
    }
    times.push_back(monotonicSeconds() - started);
  }
  std::printf("%.6f\n", quantile(times, 0.5));
  return 0;
}

std::vector<Row> measureDeviceList() {
  const std::string large = "7. --list over " + std::to_string(kLarge) + " mocked devices";
  const std::string growth = "7. the same, growth per device (" + std::to_string(kSmall) + " to " +
                             std::to_string(kLarge) + ")";
  if (::geteuid() != 0 || std::system("command -v umockdev-run >/dev/null 2>&1") != 0) {
    const std::string why = "not measured (needs root and umockdev-run)";
    return {{large, why, "< 20 ms", true}, {growth, why, "", true}};
  }
  char pattern[] = "/tmp/mc-bench-list.XXXXXX";
  const std::filesystem::path directory = ::mkdtemp(pattern);
  std::vector<double> medians;
  for (int count : {kSmall, kLarge}) {
    const std::string file = (directory / ("machine" + std::to_string(count))).string();
    std::ofstream(file) << machineOf(count);
    medians.push_back(medianListSeconds(file));
  }
  std::filesystem::remove_all(directory);
  if (medians[0] < 0 || medians[1] < 0) {
    return {{large, "not measured (the mocked machine failed)", "< 20 ms", false}};
  }
  if (verbose) {
    std::fprintf(stderr, "list: %d devices %.2f ms, %d devices %.2f ms (medians of %d runs)\n",
                 kSmall, medians[0] * 1e3, kLarge, medians[1] * 1e3, kRuns);
  }
  const double perDevice = (medians[1] - medians[0]) / (kLarge - kSmall);
  return {{large + " (whole process)", fixed(medians[1] * 1e3, 1) + " ms", "< 20 ms",
           medians[1] < 0.020},
          {growth, fixed(perDevice * 1e3, 3) + " ms", "", true}};
}

}  // namespace modemcheck::bench
