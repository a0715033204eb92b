/*
 * Reads a file in blocks and gathers each line in one buffer, handed out as a view. That view
 * lasts only for the callback, so firstLineOf copies it; wordsOf returns views into the caller's
 * text, which must outlive them.
 */
#include "process/text_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace modemcheck {

bool forEachLine(const std::string& path, const std::function<bool(std::string_view)>& line,
                 std::size_t longestLine) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return false;
  std::string pending;
  bool cut = false;  // the rest of an over-long line is being passed over
  bool going = true;
  char block[4096];
  while (going) {
    ssize_t got = ::read(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::string_view chunk(block, static_cast<std::size_t>(got));
    while (going && !chunk.empty()) {
      std::size_t end = chunk.find('\n');
      std::string_view piece = chunk.substr(0, end);
      // Adds only the room left: with a limit of 10 and 8 bytes pending, a 5-byte piece gives 2,
      // and the rest is skipped up to the newline.
      if (!cut)
        pending.append(piece.substr(0, longestLine - std::min(longestLine, pending.size())));
      if (pending.size() >= longestLine) cut = true;
      if (end == std::string_view::npos) break;
      going = line(pending);
      pending.clear();
      cut = false;
      chunk.remove_prefix(end + 1);
    }
  }
  // A last line without a newline still counts; a file ending in one yields no extra empty line.
  if (going && !pending.empty()) line(pending);
  ::close(fd);
  return true;
}

std::string firstLineOf(const std::string& path) {
  std::string first;
  forEachLine(path, [&first](std::string_view line) {
    first = line;
    return false;
  });
  return first;
}

std::vector<std::string_view> wordsOf(std::string_view text) {
  std::vector<std::string_view> words;
  constexpr std::string_view kBlanks = " \t\n\r\v\f";
  std::size_t at = text.find_first_not_of(kBlanks);
  while (at != std::string_view::npos) {
    std::size_t end = text.find_first_of(kBlanks, at);
    words.push_back(text.substr(at, end == std::string_view::npos ? end : end - at));
    at = text.find_first_not_of(kBlanks, end);
  }
  return words;
}

}  // namespace modemcheck
