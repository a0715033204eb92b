#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "clock/clock.h"

namespace modemcheck {

// Where the lines of a log go.
class LogSink {
 public:
  virtual ~LogSink() = default;
  // One whole line, its line feed included. Returns 0, or the errno of a write that failed.
  virtual int write(std::string_view line) = 0;
};

// Lines kept in memory: the record a replay makes of itself, to compare with the recording.
class TextLogSink : public LogSink {
 public:
  int write(std::string_view line) override {
    text_ += line;
    return 0;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// A record that a part of the recorder holds back until it knows what comes after it (the bytes
// of a read, which the next read may carry on); it is written before any record that follows.
class HeldRecord {
 public:
  virtual void writeHeld() = 0;

 protected:
  ~HeldRecord() = default;
};

// A new run's name in its log: "run=" and 12 random hexadecimal digits, so that runs sharing a
// file (even ones started in the same second) are told apart.
std::string newRunTag();

// The record of one run: each line starts with the milliseconds since the log began and the
// run's name, then the record's words. Every part of the recorder writes through here.
class TraceLog {
 public:
  // `clock` stamps the lines; time 0 is now. `runTag` names the run on every line.
  explicit TraceLog(Clock& clock, std::string runTag = newRunTag());

  void addSink(LogSink& sink) { sinks_.push_back(&sink); }

  // Writes "<milliseconds> <record>" as one line to every sink, after the held record if any.
  void record(std::string_view text) { recordAt(elapsed(), text); }
  // The same, stamped `at` (seconds since the log began); never earlier than the line before, as
  // the log's times never go back.
  void recordAt(double at, std::string_view text);
  // `held` is written before the next record; one held before it is written now.
  void hold(HeldRecord& held);
  // `held` has been written, or has nothing to write.
  void release(HeldRecord& held) {
    if (held_ == &held) held_ = nullptr;
  }

  Clock& clock() { return clock_; }
  const std::string& runTag() const { return runTag_; }
  // Seconds since the log began, on the stamping clock.
  double elapsed() { return clock_.monotonicNow() - origin_; }
  // The time of the latest line, in the same seconds: a replay is there once it took that line.
  double lastStamp() const { return lastAt_; }
  // The first line at which a sink failed, and why (0 when none has).
  long failedAtLine() const { return failedAtLine_; }
  int failure() const { return failure_; }

 private:
  Clock& clock_;
  double origin_;
  std::string runTag_;
  std::vector<LogSink*> sinks_;
  HeldRecord* held_ = nullptr;
  double lastAt_ = 0.0;
  long lines_ = 0;
  long failedAtLine_ = 0;
  int failure_ = 0;
};

}  // namespace modemcheck
