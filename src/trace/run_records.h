#pragma once

#include <memory>
#include <string>
#include <vector>

#include "trace/log_tokens.h"
#include "trace/recording.h"

namespace modemcheck {

// Why a record cannot be taken: damaged, or out of place in its run.
struct RecordFailure {
  std::string message;
};

class RecordGrammar;

// The records of one run, taken in their order, become its Recording. Each is checked against
// what a run writes where it stands: the start records first, a port's records only while it is
// open, nothing after the end.
class RunRecords {
 public:
  // `tagged`: the run's lines name their run (format 2 on), or not (format 1).
  explicit RunRecords(bool tagged);
  ~RunRecords();
  RunRecords(const RunRecords&) = delete;
  RunRecords& operator=(const RunRecords&) = delete;

  // One record, its words after the time and the run, from line `line` at `at` seconds. Throws
  // RecordFailure.
  void take(long line, double at, const std::vector<LogToken>& words);
  bool ended() const;
  Recording& recording();

 private:
  std::unique_ptr<RecordGrammar> grammar_;
};

}  // namespace modemcheck
