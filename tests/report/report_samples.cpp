// report_samples DIRECTORY: writes the reports of whole unattended runs on virtual time, one file
// per kind of run, for the schema check to read. Each file is named after its run.

#include <cstdio>
#include <fstream>
#include <string>

#include "report/json_report.h"
#include "unattended_rig.h"

namespace modemcheck {
namespace {

// The fields stand in the order of the UnattendedRun constructor's arguments, and the table in
// main fills them by position. A new field therefore belongs at the end, or the later values of
// existing rows shift. A row that stops early takes the defaults: no signal, no identification, no
// bound, no answer wait and no line test.
struct Sample {
  const char* name;
  Profiles ports;
  std::optional<int> port;
  double signalAt = kNoDeadline;
  bool identify = false;
  std::optional<double> timeout{};
  int answerWait = 0;
  bool lineTest = false;
};

// The constructor of UnattendedRun carries out the whole run, so the outcome is ready to write as
// soon as the object exists.
bool writeSample(const std::string& directory, const Sample& sample) {
  UnattendedRun run(sample.ports, sample.port, sample.signalAt, sample.identify, sample.timeout,
                    sample.answerWait, sample.lineTest);
  std::ofstream out(directory + "/" + sample.name + ".json");
  out << jsonReport(run.outcome).dump(2) << "\n";
  // A file that cannot be opened leaves the stream failed, the output above then does nothing, and
  // the result is false.
  return static_cast<bool>(out);
}

}  // namespace
}  // namespace modemcheck

int main(int argc, char** argv) {
  using namespace modemcheck;
  // Wrong usage ends with 2, so a caller can tell it from the 1 of a file that could not be
  // written.
  if (argc != 2) {
    std::fprintf(stderr, "usage: report_samples DIRECTORY\n");
    return 2;
  }
  const auto slow = modem([](ModemProfile& p) { p.answersAt = {300, 1200, 2400}; });
  // The profiles of a row stand for COM1 to COM4 from left to right, and an empty one is a port
  // with no modem. The moments are virtual seconds: with the modem on COM2 the probe ends at
  // 10.875, so 5.0 falls inside it and 15.0 in the carrier test.
  const Sample samples[] = {
      {"passed", {std::nullopt, modem(), std::nullopt, std::nullopt}, std::nullopt},
      {"dtr_ignored",
       {modem([](ModemProfile& p) { p.dtrReaction = DtrReaction::Ignored; }), std::nullopt,
        std::nullopt, std::nullopt},
       std::nullopt},
      {"carrier_test_refused",
       {modem([](ModemProfile& p) {
          p.echo = false;
          p.unsupported = {"X"};
        }),
        std::nullopt, std::nullopt, std::nullopt},
       std::nullopt},
      {"no_modem", {}, std::nullopt},
      {"port_without_modem", {slow, std::nullopt, std::nullopt, std::nullopt}, 3},
      {"identified",
       {std::nullopt, modem([](ModemProfile& p) {
          // The answer to ATI4 holds a line break, so that the sample shows one answer reported as
          // several lines.
          p.information = {{3, "V2.10 ROM 1997"}, {4, "line one\nline two"}};
          p.manufacturer = "A MAKER";
        }),
        std::nullopt, std::nullopt},
       std::nullopt,
       kNoDeadline,
       true},
      {"signal_in_probe", {std::nullopt, modem(), std::nullopt, std::nullopt}, std::nullopt, 5.0},
      {"signal_in_carrier_test",
       {std::nullopt, modem(), std::nullopt, std::nullopt},
       std::nullopt,
       15.0},
      {"timed_out_in_carrier_test",
       {std::nullopt, modem(), std::nullopt, std::nullopt},
       std::nullopt,
       kNoDeadline,
       false,
       15.0},
      {"answer_wait",
       {std::nullopt, modem([](ModemProfile& p) { p.carrierWaitSeconds = 50; }), std::nullopt,
        std::nullopt},
       std::nullopt,
       kNoDeadline,
       false,
       std::nullopt,
       7},
  };
  // The line test: each kind of line, and a modem that cannot tell.
  const struct {
    const char* name;
    // Changes the profile after modem() has set its short carrier wait; the empty function of the
    // first row keeps the defaults.
    std::function<void(ModemProfile&)> line;
  } lines[] = {
      {"line_dial_tone", [](ModemProfile&) {}},
      {"line_busy", [](ModemProfile& p) { p.line = TelephoneLine::Busy; }},
      {"line_without_dial_tone", [](ModemProfile& p) { p.line = TelephoneLine::Dead; }},
      {"line_cannot_tell", [](ModemProfile& p) { p.hearsLineTones = false; }},
  };
  // These runs come before those of the table above. The first failure in either loop ends the
  // program, and the files written until then stay.
  for (const auto& line : lines) {
    const Sample sample{.name = line.name,
                        .ports = {std::nullopt, modem(line.line), std::nullopt, std::nullopt},
                        .port = std::nullopt,
                        .lineTest = true};
    if (!writeSample(argv[1], sample)) {
      std::fprintf(stderr, "report_samples: cannot write %s\n", sample.name);
      return 1;
    }
  }
  for (const Sample& sample : samples) {
    if (!writeSample(argv[1], sample)) {
      std::fprintf(stderr, "report_samples: cannot write %s\n", sample.name);
      return 1;
    }
  }
  return 0;
}
