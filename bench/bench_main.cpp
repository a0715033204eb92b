// modemcheck_bench: measures the speed goals of the check in one run and prints one table, then
// runs the micro-benchmarks of the hot small parts.
//
//   modemcheck_bench            the table, then the micro-benchmarks
//   modemcheck_bench --table    the table only
//   modemcheck_bench --micro    the micro-benchmarks only (Google Benchmark flags may follow)
//   --only=NAME                 one measure of the table: probe, latency, replay, log-replay,
//                               list or footprint
//   --verbose                   each measure's details (every pause, every pass) on stderr

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "measures.h"

namespace modemcheck::bench {

bool verbose = false;

double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double cpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

void fillResultTable(ModemCheck& check) {
  constexpr const char* kWords[] = {"OK",        "CONNECT",      "RING",        "NO CARRIER",
                                    "ERROR",     "CONNECT 1200", "NO DIALTONE", "BUSY",
                                    "NO ANSWER", "RESERVED",     "CONNECT 2400"};
  for (std::size_t i = 0; i < check.ResultWords.size(); ++i) {
    check.ResultWords[i] = kWords[i];
    check.ResultDigits[i] = std::to_string(i);
  }
}

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  // Nearest rank: the smallest value with at least q of the values at or below it.
  auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(values.size())));
  return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

namespace {

void printTable(const std::vector<Row>& rows) {
  std::size_t measureWidth = 7;
  std::size_t valueWidth = 5;
  std::size_t goalWidth = 4;
  for (const Row& row : rows) {
    measureWidth = std::max(measureWidth, row.measure.size());
    valueWidth = std::max(valueWidth, row.value.size());
    goalWidth = std::max(goalWidth, row.goal.size());
  }
  auto line = [&](const std::string& a, const std::string& b, const std::string& c,
                  const std::string& d) {
    std::printf("| %-*s | %*s | %-*s | %-4s |\n", static_cast<int>(measureWidth), a.c_str(),
                static_cast<int>(valueWidth), b.c_str(), static_cast<int>(goalWidth), c.c_str(),
                d.c_str());
  };
  line("measure", "value", "goal", "met");
  std::printf("|%s|%s|%s|------|\n", std::string(measureWidth + 2, '-').c_str(),
              std::string(valueWidth + 2, '-').c_str(), std::string(goalWidth + 2, '-').c_str());
  for (const Row& row : rows) {
    line(row.measure, row.value, row.goal.empty() ? "-" : row.goal,
         row.met ? (row.goal.empty() ? "-" : "yes") : "no");
  }
}

int runTable(const std::string& only) {
  const double started = monotonicSeconds();
  auto wanted = [&](const char* name) { return only.empty() || only == name; };
  // The real program's run takes longest and mostly sleeps: it goes on in its own process while
  // this one measures, so the whole benchmark lasts about as long as that run.
  FootprintRun footprint;
  if (wanted("footprint")) {
    std::fprintf(stderr, "footprint: modemcheck --simulate started in a child (~75 s)\n");
    footprint = startFootprintRun();
  }

  std::vector<Row> rows;
  auto add = [&](std::vector<Row> more) { rows.insert(rows.end(), more.begin(), more.end()); };
  if (wanted("probe")) {
    // The program and the reference pass probe in processes of their own meanwhile.
    std::fprintf(stderr, "probe: four empty ptys on the real clock, three times at once (~45 s)\n");
    std::vector<Row> cost;
    std::thread costs([&] { cost = measureProbeCost(); });
    add(measureProbe());
    costs.join();
    rows.insert(rows.begin(), cost.begin(), cost.end());
  }
  if (wanted("latency")) {
    std::fprintf(stderr, "latency: replies over a pseudo-terminal\n");
    double localMedian = 0.0;
    add(measureRecognitionLatency(&localMedian));
    std::fprintf(stderr, "latency: replies through ser2net\n");
    add(measureRemoteRecognitionLatency(localMedian));
  }
  if (wanted("replay")) {
    std::fprintf(stderr, "replay: whole runs on virtual time\n");
    add(measureReplay());
  }
  if (wanted("log-replay")) {
    std::fprintf(stderr, "log replay: a recorded run played back from its log\n");
    add(measureLogReplay());
  }
  if (wanted("list")) {
    std::fprintf(stderr, "list: --list on mocked machines of 8 and 64 devices\n");
    add(measureDeviceList());
  }
  if (wanted("footprint")) {
    std::fprintf(stderr, "footprint: waiting for the child\n");
    add(finishFootprintRun(footprint));
  }

  std::printf("\n");
  printTable(rows);
  std::printf("\n(table measured in %.1f s)\n\n", monotonicSeconds() - started);
  std::fflush(stdout);
  bool allMet = std::all_of(rows.begin(), rows.end(), [](const Row& r) { return r.met; });
  return allMet ? 0 : 1;
}

int runMicro(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace
}  // namespace modemcheck::bench

int main(int argc, char** argv) {
  bool table = true;
  bool micro = true;
  std::string only;
  // The mode flag is taken out; whatever follows goes to Google Benchmark.
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    // The list measure runs this program again inside its mocked machine.
    if (std::strncmp(argv[i], "--list-runs=", 12) == 0)
      return modemcheck::bench::timeDeviceListRuns(std::atoi(argv[i] + 12));
    if (std::strcmp(argv[i], "--table") == 0) {
      micro = false;
    } else if (std::strcmp(argv[i], "--micro") == 0) {
      table = false;
    } else if (std::strncmp(argv[i], "--only=", 7) == 0) {
      only = argv[i] + 7;
      micro = false;
    } else if (std::strcmp(argv[i], "--verbose") == 0) {
      modemcheck::bench::verbose = true;
    } else {
      rest.push_back(argv[i]);
    }
  }
  int status = 0;
  if (table) status = modemcheck::bench::runTable(only);
  if (micro) {
    int restCount = static_cast<int>(rest.size());
    modemcheck::bench::runMicro(restCount, rest.data());
  }
  return status;
}
