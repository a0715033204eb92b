// The Prometheus text of a run: the samples each kind of end gives, the rules of the format that
// node_exporter's textfile collector enforces, and the file written for it.

#include "report/metrics_text.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "report/report_file.h"

namespace modemcheck {
namespace {

// Builds the healthy base that the tests alter: one mapped port, a chosen speed and a record for
// both tests. The exit status is 0 only when both verdicts are good.
RunOutcome finishedRun(bool carrierPassed, bool dtrFollows) {
  RunOutcome outcome;
  outcome.ending = RunEnding::finished;
  outcome.setup.devices = {"/dev/ttyACM0", "", "", ""};
  outcome.setup.startedEpoch = 1798218000.5;
  outcome.chosenPort = ComPort{1};
  outcome.chosenBaud = 9600;
  outcome.record.chosenPortOpened = true;
  outcome.record.probeStarted = 10.0;
  // The probe lasts 17.25 - 10.0 = 7.25 seconds. Fractions such as .25 and .5 are exact in binary,
  // so the expected texts can be compared digit for digit.
  outcome.record.probeEnded = 17.25;
  outcome.record.carrierTest =
      CarrierTestRecord{.responseCode = 4, .carrierLost = true, .successful = carrierPassed};
  outcome.record.dtrTest = DtrTestRecord{1, dtrFollows};
  outcome.exitStatus = carrierPassed && dtrFollows ? 0 : 1;
  // The end agrees with the start: 1798218000.5 + 37.5 = 1798218038.
  markEnded(outcome, timespec{.tv_sec = 1798218038, .tv_nsec = 0}, 37.5);
  return outcome;
}

// name{labels} -> value, after checking each line against the format: comments HELP and TYPE,
// samples of two fields (no time stamp), every name modemcheck_*, a newline at the end.
std::map<std::string, std::string> samples(const std::string& text) {
  std::map<std::string, std::string> found;
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    // A HELP or TYPE line for a name without the prefix is not skipped here, and so fails the
    // check below.
    if (line.starts_with("# HELP modemcheck_") || line.starts_with("# TYPE modemcheck_")) continue;
    EXPECT_TRUE(line.starts_with("modemcheck_")) << line;
    // Searches from the right because a label value may itself contain a brace; the last one
    // closes the label set.
    const std::size_t labelsEnd = line.rfind('}');
    EXPECT_NE(labelsEnd, std::string::npos) << line;
    // Steps over the brace and the single space after it. Another space in the rest would mean a
    // third field.
    const std::string value = line.substr(labelsEnd + 2);
    EXPECT_EQ(value.find(' '), std::string::npos) << "a time stamp: " << line;
    found[line.substr(0, labelsEnd + 1)] = value;
  }
  return found;
}

// Whole maps are compared, so a sample that should be absent fails a row just as a missing or
// wrong one does.
TEST(MetricsText, GiveEachVerdictAndTheRunsTimes) {
  struct Row {
    const char* name;
    RunOutcome outcome;
    std::map<std::string, std::string> expected;
  };
  const std::string labels = "{port=\"COM1\",device=\"/dev/ttyACM0\"}";
  auto named = [&](std::map<std::string, std::string> values) {
    std::map<std::string, std::string> full;
    for (auto& [name, value] : values) full["modemcheck_" + name + labels] = value;
    return full;
  };
  // Both test records are still filled in here; the port that did not open must be enough to
  // withhold the verdicts.
  RunOutcome notOpened = finishedRun(false, false);
  notOpened.record.chosenPortOpened = false;
  notOpened.exitStatus = 6;
  // Built without finishedRun(), so it has no chosen port, speed, start time or end. Its row
  // therefore expects no speed and no run duration, and a time stamp of 0.
  RunOutcome noModem;
  noModem.ending = RunEnding::noModem;
  noModem.setup.devices = {"/dev/ttyACM0", "", "", ""};
  // A probe that starts at 0.0 still has a duration, written as "1" with no decimals.
  noModem.record.probeStarted = 0.0;
  noModem.record.probeEnded = 1.0;
  noModem.exitStatus = 3;
  // Takes a run whose tests both passed and changes only how it ended, to show that the signal
  // alone removes the verdicts. 143 is 128 + 15, the shell's status for SIGTERM.
  RunOutcome signalled = finishedRun(true, true);
  signalled.ending = RunEnding::signal;
  signalled.exitStatus = 143;
  const Row rows[] = {
      {"both tests pass", finishedRun(true, true),
       named({{"modem_found", "1"},
              {"speed_baud", "9600"},
              {"carrier_test_passed", "1"},
              {"dtr_test_passed", "1"},
              {"probe_duration_seconds", "7.25"},
              {"run_duration_seconds", "37.5"},
              {"run_timestamp_seconds", "1798218000.5"},
              {"run_complete", "1"},
              {"timed_out", "0"},
              {"exit_status", "0"}})},
      {"the DTR test fails", finishedRun(true, false),
       named({{"modem_found", "1"},
              {"speed_baud", "9600"},
              {"carrier_test_passed", "1"},
              {"dtr_test_passed", "0"},
              {"probe_duration_seconds", "7.25"},
              {"run_duration_seconds", "37.5"},
              {"run_timestamp_seconds", "1798218000.5"},
              {"run_complete", "1"},
              {"timed_out", "0"},
              {"exit_status", "1"}})},
      {"the port to test did not open: no verdicts", notOpened,
       named({{"modem_found", "1"},
              {"speed_baud", "9600"},
              {"probe_duration_seconds", "7.25"},
              {"run_duration_seconds", "37.5"},
              {"run_timestamp_seconds", "1798218000.5"},
              {"run_complete", "1"},
              {"timed_out", "0"},
              {"exit_status", "6"}})},
      {"no modem: the only port mapped names the samples", noModem,
       named({{"modem_found", "0"},
              {"probe_duration_seconds", "1"},
              {"run_timestamp_seconds", "0"},
              {"run_complete", "1"},
              {"timed_out", "0"},
              {"exit_status", "3"}})},
      {"a signal inside the tests: no verdicts, incomplete", signalled,
       named({{"modem_found", "1"},
              {"speed_baud", "9600"},
              {"probe_duration_seconds", "7.25"},
              {"run_duration_seconds", "37.5"},
              {"run_timestamp_seconds", "1798218000.5"},
              {"run_complete", "0"},
              {"timed_out", "0"},
              {"exit_status", "143"}})},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(samples(metricsText(row.outcome)), row.expected) << metricsText(row.outcome);
  }
}

// Every port the run was given has its series, also when nothing answered there; the run's own
// series go with the port tested, or with every port given when none was, so the files of two
// runs on two devices never hold one series twice (the collector would drop one of them).
TEST(MetricsText, NameEveryPortGiven) {
  RunOutcome twoDead;
  twoDead.ending = RunEnding::noModem;
  twoDead.setup.devices = {"/dev/ttyACM0", "", "/dev/ttyUSB0", ""};
  twoDead.setup.startedEpoch = 5;
  twoDead.exitStatus = 3;
  const auto dead = samples(metricsText(twoDead));
  for (const char* labels :
       {"{port=\"COM1\",device=\"/dev/ttyACM0\"}", "{port=\"COM3\",device=\"/dev/ttyUSB0\"}"}) {
    SCOPED_TRACE(labels);
    EXPECT_EQ(dead.at(std::string("modemcheck_modem_found") + labels), "0");
    EXPECT_EQ(dead.at(std::string("modemcheck_exit_status") + labels), "3");
    EXPECT_EQ(dead.at(std::string("modemcheck_run_timestamp_seconds") + labels), "5");
    EXPECT_EQ(dead.at(std::string("modemcheck_timed_out") + labels), "0");
  }
  EXPECT_EQ(dead.size(), 10u) << "two ports, five series each";

  // COM1 tested; COM3 answered too; COM4 was given and stayed silent.
  RunOutcome tested = finishedRun(true, false);
  tested.setup.devices = {"/dev/ttyACM0", "", "/dev/ttyUSB0", "/dev/ttyUSB1"};
  tested.bestBaud[3] = 2400;
  const std::string text = metricsText(tested);
  const auto found = samples(text);
  EXPECT_EQ(found.at("modemcheck_modem_found{port=\"COM1\",device=\"/dev/ttyACM0\"}"), "1");
  EXPECT_EQ(found.at("modemcheck_modem_found{port=\"COM3\",device=\"/dev/ttyUSB0\"}"), "1");
  EXPECT_EQ(found.at("modemcheck_speed_baud{port=\"COM3\",device=\"/dev/ttyUSB0\"}"), "2400");
  EXPECT_EQ(found.at("modemcheck_modem_found{port=\"COM4\",device=\"/dev/ttyUSB1\"}"), "0");
  EXPECT_EQ(found.at("modemcheck_dtr_test_passed{port=\"COM1\",device=\"/dev/ttyACM0\"}"), "0");
  EXPECT_EQ(found.count("modemcheck_exit_status{port=\"COM3\",device=\"/dev/ttyUSB0\"}"), 0u);
  EXPECT_EQ(found.count("modemcheck_exit_status{port=\"COM4\",device=\"/dev/ttyUSB1\"}"), 0u);
  // One HELP and TYPE per metric, before all of its samples.
  std::size_t helps = 0;
  for (std::size_t at = text.find("# HELP modemcheck_modem_found "); at != std::string::npos;
       at = text.find("# HELP modemcheck_modem_found ", at + 1))
    ++helps;
  EXPECT_EQ(helps, 1u) << text;
}

// A device path is whatever bytes the user gave: the label stays one valid, escaped value.
TEST(MetricsText, EscapeTheDeviceLabel) {
  RunOutcome outcome = finishedRun(true, true);
  // One of each awkward byte: a quote, a backslash, a newline, and 0xC3, which is not valid UTF-8
  // on its own.
  outcome.setup.devices[ComPort{1}] = "/dev/a\"b\\c\nd\xC3";
  const std::string text = metricsText(outcome);
  // In the text itself the quote becomes \" and the backslash \\, while the newline and the stray
  // byte become \\x0A and \\xC3: an escaped backslash followed by the hex code.
  EXPECT_NE(text.find("{port=\"COM1\",device=\"/dev/a\\\"b\\\\c\\\\x0Ad\\\\xC3\"}"),
            std::string::npos)
      << text;
  // The same ten samples as a run with a plain path. A raw newline in the label would have split
  // every sample line.
  EXPECT_EQ(samples(text).size(), 10u);
}

// The collector runs as another user and refuses a file it cannot read: the file is 0644 whatever
// the umask, written whole under a name the collector does not read, then renamed.
TEST(MetricsText, AreWrittenReadableByTheCollector) {
  namespace fs = std::filesystem;
  char pattern[] = "/tmp/mc-metrics-test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  const mode_t saved = ::umask(077);
  const fs::path path = dir / "modem.prom";
  ReportFile file(path.string(), 0644, "the metrics file");
  ASSERT_FALSE(file.prepare());
  ASSERT_FALSE(file.write(metricsText(finishedRun(true, true))));
  ASSERT_FALSE(file.commit());
  ::umask(saved);
  struct stat written {};
  ASSERT_EQ(::stat(path.c_str(), &written), 0);
  EXPECT_EQ(written.st_mode & 07777, 0644u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 1);
  ASSERT_FALSE(file.prepare());
  fs::remove(dir / "modem.prom");
  fs::create_directory(dir / "modem.prom");
  ASSERT_FALSE(file.write("x\n"));
  auto refused = file.commit();
  ASSERT_TRUE(refused);
  EXPECT_NE(refused->find("cannot write the metrics file"), std::string::npos) << *refused;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace modemcheck
