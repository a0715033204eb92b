/*
 * Turns each port callback into a short text and passes it to add(), which stamps it with the
 * clock's time at that moment, so entries stay in call order.
 */
#include "support/transcript.h"

namespace modemcheck {

void Transcript::add(int port, std::string what) {
  entries_.push_back({clock_.monotonicNow(), port, std::move(what)});
}

void Transcript::onOpen(int port, long baud, bool opened) {
  add(port, "open " + std::to_string(baud) + (opened ? "" : " failed"));
}

void Transcript::onClose(int port) {
  add(port, "close");
}

void Transcript::onSend(int port, std::string_view text) {
  add(port, "send " + std::string(text));
}

void Transcript::onDtr(int port, bool raised) {
  add(port, raised ? "dtr 1" : "dtr 0");
}

void Transcript::onWatchCarrier(int port, bool on) {
  add(port, on ? "watch 1" : "watch 0");
}

// Returns copies in recorded order. The prefix need not end at a word: "open 300" also finds "open
// 300 failed".
std::vector<Transcript::Entry> Transcript::matching(std::string_view prefix) const {
  std::vector<Entry> found;
  for (const Entry& entry : entries_) {
    if (std::string_view(entry.what).starts_with(prefix)) found.push_back(entry);
  }
  return found;
}

}  // namespace modemcheck
