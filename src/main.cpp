// modemcheck: read the command line, run what it asks for, say what follows, return the status.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <variant>

#include "cli/command_line_parser.h"
#include "cli/exit_status.h"
#include "cli/usage_text.h"
#include "discovery/discovery_commands.h"
#include "run/prepared_run.h"
#include "run/program_run.h"
#include "run/refusal.h"

namespace modemcheck {
namespace {

// A full disk or a closed descriptor must not pass for text that was shown.
int printText(const std::string& text) {
  if (std::fputs(text.c_str(), stdout) != EOF && std::fflush(stdout) == 0) return kExitOk;
  std::fprintf(stderr, "modemcheck: write error: %s\n", std::strerror(errno));
  return kExitOutputFailed;
}

// --list and --list=json, with --ports=auto's choice among the devices not named.
int listDevices(const CommandLine& line) {
  PortTable<std::string> named;
  for (ComPort i : allComPorts())
    if (line.named[i]) named[i] = line.devices[i];
  return printDeviceList(stdout, line.autoPorts ? &named : nullptr,
                         line.listJson ? ListFormat::json : ListFormat::text);
}

}  // namespace
}  // namespace modemcheck

int main(int argc, char** argv) {
  using namespace modemcheck;
  auto parsed = parseCommandLine(argc, argv);
  if (auto* error = std::get_if<UsageError>(&parsed))
    return sayRefusal({error->message, kExitUsage}, error->pluginForm);
  const CommandLine& line = std::get<CommandLine>(parsed);
  if (line.help) return printText(usageText(argv[0]));
  if (line.version) return printText(versionText());
  if (line.listDevices) return listDevices(line);

  auto prepared = prepareRun(line, argc, argv);
  if (auto* refused = std::get_if<Refusal>(&prepared)) return sayRefusal(*refused, line.check);
  PreparedRun& run = *std::get<std::unique_ptr<PreparedRun>>(prepared);
  startProgram();
  RunResult result;
  const RunFinish finish = runProgram(run, result);
  return sayAfterRun(run, result, finish);
}
