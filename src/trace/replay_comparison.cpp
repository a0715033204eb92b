/*
 * Walks both lists in step over their common length and reports the first differing text; a
 * surplus on either side counts only after that. With 5 recorded and 3 replayed records that agree
 * so far, index 3 is named as the one the replay ended before.
 */
#include "trace/replay_comparison.h"

#include <algorithm>

namespace modemcheck {

std::optional<std::string> firstDifference(const Recording& recorded, const Recording& replayed) {
  const auto& before = recorded.compared;
  const auto& now = replayed.compared;
  std::size_t common = std::min(before.size(), now.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (before[i].text != now[i].text) {
      return "line " + std::to_string(before[i].line) + ": recorded '" + before[i].text +
             "', the replay did '" + now[i].text + "'";
    }
  }
  if (before.size() > common) {
    return "line " + std::to_string(before[common].line) + ": recorded '" + before[common].text +
           "', the replay had already ended";
  }
  if (now.size() > common) {
    return "line " + std::to_string(recorded.endLine) +
           ": the recording ends, the replay went on with '" + now[common].text + "'";
  }
  return std::nullopt;
}

}  // namespace modemcheck
