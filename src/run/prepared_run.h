#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/command_line.h"
#include "report/report_file.h"
#include "run/refusal.h"
#include "run/run_plan.h"
#include "trace/log_writer.h"
#include "trace/recording.h"
#include "trace/trace_log.h"

namespace modemcheck {

// A run with its files dealt with: the log open, the replayed log read, --ports=auto's devices
// found, the place for the report tried. Owns what the plan points at.
struct PreparedRun {
  std::optional<FileLogSink> log;
  std::optional<Recording> recording;
  TextLogSink replayRecord;  // a replay's record of itself, compared with the recording
  // The report and the metrics file, made ready before any port is touched.
  std::optional<ReportFile> report;
  std::optional<ReportFile> metrics;
  RunPlan plan;
  RunSetup setup;  // what the report says the run was set up with, and when it began

  // Where the run is recorded.
  std::vector<LogSink*> sinks();
};

// The run `line` asks for, or why it must not start. Nothing is touched before this: a run that
// cannot keep its log, a replay of something that is not a log, a report that cannot be written,
// all end here.
std::variant<std::unique_ptr<PreparedRun>, Refusal> prepareRun(const CommandLine& line, int argc,
                                                               const char* const* argv);

}  // namespace modemcheck
