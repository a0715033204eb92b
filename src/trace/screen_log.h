#pragma once

#include <string>
#include <string_view>

#include "console/screen.h"
#include "trace/trace_log.h"

namespace modemcheck {

// Writes down every line the check shows, whole ("show"), where the screen was cleared and where
// printing was placed, so the log alone tells the story. The lines that state a finding (each
// probe pass's outcome, the modems found, the two tests' results) are also recorded as verdicts,
// and each answer the check read from a modem as a response: the part of the story a replay must
// reproduce.
class ScreenLog : public ScreenCallObserver {
 public:
  explicit ScreenLog(TraceLog& log) : log_(log) {}

  void onScreenClear() override;
  void onScreenLocate(int row, int column) override;
  void onScreenPrint(std::string_view text, bool lineEnd) override;

  // Records a line printed without its end yet, at the end of the run.
  void finish();

  static bool isVerdict(std::string_view line);

 private:
  void endLine();

  TraceLog& log_;
  std::string line_;
  bool open_ = false;  // something was printed since the last line end
};

}  // namespace modemcheck
