// Feeds the log reader any text and, when it reads as a run, replays that run through the whole
// check on virtual time. The reader must refuse damage with a message that names a line of the
// text and holds no byte a terminal would act on; a run it accepts must replay to an end (no
// crash, no stall, no wait without end) whatever its records say.
//
// Input: the text of a log file, as is.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <variant>

#include "app/modem_check.h"
#include "console/model/screen_model.h"
#include "fuzz_check.h"
#include "process/run_end.h"
#include "run/run_plan.h"
#include "run/session.h"
#include "trace/log_reader.h"
#include "trace/replay_comparison.h"
#include "trace/replay_services.h"

namespace modemcheck {
namespace {

using fuzzing::fail;
using fuzzing::require;

bool printable(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c > 0x7e) return false;
  }
  return true;
}

// A recorded run, however strange, comes to its end on virtual time.
void replay(const Recording& recording) {
  ReplayServices replayed(recording);
  ScreenModel model(recording.width, recording.height);
  Screen screen(model);
  // Put together as the program puts a replay together. An impossible screen argument is the
  // check's own report (a fatal error); the run ends there.
  RunPlan plan;
  RunServices services{.clock = replayed.clock(),
                       .lines = replayed.lines(),
                       .keys = replayed.keys(),
                       .screen = screen};
  Session session(plan, services, RunSetup{});
  RunResult result = session.run();
  if (!result.internalError.empty()) fail("replay did not come to an end:", result.internalError);
  // A day of virtual time is far beyond any run: something waited without end.
  require(replayed.clock().monotonicNow() < 86400.0, "replay ran past a day of virtual time");
}

}  // namespace
}  // namespace modemcheck

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace modemcheck;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto read = readLog(text);
  long lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  if (auto* error = std::get_if<LogError>(&read)) {
    require(error->line >= 1 && error->line <= lines + 1, "error names no line of the text",
            [&] { return std::to_string(error->line) + " of " + std::to_string(lines); });
    require(!error->message.empty(), "error without a message");
    require(printable(error->message), "error message holds a raw byte",
            [&] { return error->message; });
    return 0;
  }
  const Recording& recording = std::get<Recording>(read);
  // What the reader skipped is told by its line, in words that are safe on a terminal.
  for (const LogNote& note : recording.notes) {
    require(note.line >= 1 && note.line <= lines + 1, "note names no line of the text",
            [&] { return std::to_string(note.line) + " of " + std::to_string(lines); });
    require(printable(note.message), "note holds a raw byte", [&] { return note.message; });
  }
  for (const ComparedRecord& record : recording.compared) {
    require(printable(record.text), "compared record holds a raw byte",
            [&] { return record.text; });
  }
  require(!firstDifference(recording, recording), "a recording differs from itself");
  replay(recording);
  return 0;
}
