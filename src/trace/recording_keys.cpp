/*
 * Asks the wrapped source first, then logs what it answered: a key taken, or the first report of
 * the end.
 */
#include "trace/recording_keys.h"

#include "trace/log_vocabulary.h"
#include "trace/quoted_text.h"

namespace modemcheck {

std::optional<std::string> RecordingKeys::takeKey(double now) {
  std::optional<std::string> key = keys_.takeKey(now);
  if (key) log_.record(recordLine(RunRecordKind::key, quoteBytes(*key)));
  return key;
}

bool RecordingKeys::atEnd() const {
  bool ended = keys_.atEnd();
  // However often the end is asked for, the flag, mutable for this const method, allows one
  // record.
  if (ended && !endRecorded_) {
    endRecorded_ = true;
    log_.record(recordLine(RunRecordKind::inputEnd));
  }
  return ended;
}

}  // namespace modemcheck
