/*
 * Writes the records that frame a run's log. recordRunStart emits start, options, clock, screen,
 * keys and one record per port, in the fixed order that the reader in run_records.cpp demands, so
 * both must change together. recordRunEnd writes the exit status, after which that reader takes no
 * more.
 */
#include "trace/run_record.h"

#include <cmath>
#include <cstdio>

#include "trace/log_vocabulary.h"
#include "trace/quoted_text.h"
#include "trace/record_fields.h"

namespace modemcheck {

void recordRunStart(TraceLog& log, const RunDescription& run) {
  log.record(recordLine(RunRecordKind::start,
                        "modemcheck " + run.version + " format=" + std::to_string(kLogFormat)));
  std::string options(recordName(RunRecordKind::options));
  for (const std::string& argument : run.arguments)
    options.append(" ").append(quoteBytes(argument));
  log.record(options);

  // The time of day at the log's time 0 decides where the check's hundredths fall; a replay
  // starts at the same one.
  double daySeconds = log.clock().secondsSinceMidnight() - log.elapsed();
  // Negative when midnight passed since the log's time 0: at 2 s after midnight with 5 s elapsed,
  // -3 becomes 86397, written as local=23:59:57.
  if (daySeconds < 0.0) daySeconds += 86400.0;
  auto whole = static_cast<long>(std::floor(daySeconds));
  char clock[96];
  std::snprintf(clock, sizeof clock, "day-seconds=%.6f local=%02ld:%02ld:%02ld", daySeconds,
                whole / 3600, whole / 60 % 60, whole % 60);
  log.record(recordLine(RunRecordKind::clock, clock));

  log.record(recordLine(RunRecordKind::screen,
                        std::to_string(run.width) + "x" + std::to_string(run.height) +
                            (run.plainOutput ? " output=plain" : " output=terminal")));
  log.record(recordLine(RunRecordKind::keys, run.keysStream ? "stream" : "terminal"));
  for (ComPort port : allComPorts()) {
    const std::string& device = run.ports[port];
    std::string behind = device.empty() ? "none" : quoteBytes(device);
    // The simulated modem wins over a device path; an unset simulatedPort equals no port.
    if (port == run.simulatedPort) behind = "simulated";
    log.record(recordLine(RunRecordKind::port, portName(port) + " " + behind));
  }
}

void recordRunEnd(TraceLog& log, int status) {
  log.record(recordLine(RunRecordKind::end, "status=" + std::to_string(status)));
}

}  // namespace modemcheck
