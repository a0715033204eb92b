// Feeds the response reader bytes that arrive on virtual time in any pattern and checks what it
// leaves behind after every call.
//
// Input: one byte choosing the time of day at which the run starts (bit 7 set: just before
// midnight, so idle seconds cross it), then chunks of
//   [gap] [length] [bytes...]
// gap: bits 0..6 times 20 ms after the previous chunk's start, plus 3.7 ms when bit 7 is set, so
//      arrivals fall both on and between the clock's hundredths;
// length: bits 0..5 the number of bytes; bits 6..7 the spacing between them: none (all waiting at
//      once), 1.3 ms, 10 ms, 300 ms (a trickle slower than the reader's polling but inside its
//      idle second).
// A chunk cut short by the end of the input keeps the bytes it has.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "app/modem_check.h"
#include "clock/virtual_clock.h"
#include "console/model/screen_model.h"
#include "fuzz_check.h"
#include "run/run_plan.h"
#include "run/session.h"
#include "support/scripted_keyboard.h"
#include "support/scripted_line.h"

namespace modemcheck {
namespace {

using fuzzing::fail;
using fuzzing::require;

constexpr const char* kWords[] = {"OK",        "CONNECT",      "RING",        "NO CARRIER",
                                  "ERROR",     "CONNECT 1200", "NO DIALTONE", "BUSY",
                                  "NO ANSWER", "RESERVED",     "CONNECT 2400"};
constexpr std::size_t kResults = 11;
constexpr std::size_t kTextLimit = 1024;
constexpr int kWidth = 80;
constexpr int kHeight = 25;
constexpr std::string_view kHeader = "Modem Response:  ";

// The idle deadline is kept in hundredths and counts as passed one hundredth after it, and the
// clock is read a microsecond into a hundredth: a read that found nothing returns no later than
// this after its last line began.
constexpr double kIdleAtMost = 1.0 + 0.01 + 1e-5;
// The same for the limit of one whole read, counted from its start.
constexpr double kReadAtMost = kResponseReadLimit + 0.01 + 1e-5;

// What the reader keeps of a received byte, carriage return as a space; 0 when it drops it.
char kept(std::uint8_t byte) {
  if (byte == 13) return ' ';
  if (byte == ' ' || (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z')) {
    return static_cast<char>(byte);
  }
  return 0;
}

bool holds(std::string_view text, std::string_view pattern) {
  return text.find(pattern) != std::string_view::npos;
}

std::string padded(std::string_view text) {
  std::string row(text);
  row.resize(kWidth, ' ');
  return row;
}

struct Rig {
  explicit Rig(double timeOfDay) : clock(timeOfDay) {
    for (std::size_t i = 0; i < kResults; ++i) {
      app.ResultWords[i] = kWords[i];
      app.ResultDigits[i] = std::to_string(i);
    }
    port.serialOpen(1, 8, 0, 9600, 0);
    port.serialWatchCarrier(0);
  }

  VirtualClock clock;
  ScriptedKeyboard keys{clock};
  ScreenModel model{kWidth, kHeight};
  Screen screen{model};
  ScriptedLine line{clock};
  // The check as the program puts it together, on this rig's own lines and keys.
  RunPlan plan;
  RunServices services{
      .clock = clock, .lines = {&line, nullptr, nullptr, nullptr}, .keys = keys, .screen = screen};
  Session session{plan, services, RunSetup{}};
  SerialPort& port = session.port();
  InputClock& io = session.console();
  ModemCheck& app = session.check();
};

std::vector<std::string> rows(const ScreenModel& model) {
  std::vector<std::string> all;
  for (int row = 1; row <= model.height(); ++row) all.push_back(model.rowText(row));
  return all;
}

// A recognised response is an empty line, the header and the text as a separate item (on the
// header's row when it fits there, otherwise wrapped from the next row), then a line end.
void checkPrinted(const ScreenModel& model, const std::string& text) {
  require(model.column() == 1, "the response line was not ended");
  const int end = model.row();
  const int n = static_cast<int>(text.size());
  int header;
  if (n <= kWidth - static_cast<int>(kHeader.size())) {
    header = end - 1;
    require(header >= 2, "no room above the response", [&] { return std::to_string(end); });
    require(model.rowText(header) == padded(std::string(kHeader) + text),
            "the response row is wrong:", [&] { return model.rowText(header) + "|" + text; });
  } else {
    const int textRows = (n + kWidth - 1) / kWidth;
    header = end - 1 - textRows;
    require(header >= 2, "no room above the response", [&] { return std::to_string(end); });
    require(model.rowText(header) == padded(kHeader), "a long response shares the header's row",
            [&] { return model.rowText(header); });
    for (int i = 0; i < textRows; ++i) {
      require(model.rowText(header + 1 + i) ==
                  padded(std::string_view(text).substr(static_cast<std::size_t>(i * kWidth),
                                                       static_cast<std::size_t>(kWidth))),
              "a long response did not wrap row by row",
              [&] { return model.rowText(header + 1 + i); });
    }
  }
  require(model.rowText(header - 1) == padded(""), "no empty line before the response");
  require(model.rowText(end) == padded(""), "the row after the response is not empty");
}

struct Arrival {
  double at;
  std::uint8_t byte;
};

void run(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const double timeOfDay = (data[0] & 0x80) != 0 ? 86400.0 - 0.001 - (data[0] & 0x7f) * 0.013
                                                 : 12 * 3600.0 + data[0] * 0.005;
  Rig rig(timeOfDay);

  // The arrivals as the line will order them: by time, ties in the order given.
  std::vector<Arrival> arrivals;
  static constexpr double kSpacings[] = {0.0, 0.0013, 0.01, 0.3};
  double chunkStart = 0.0;
  for (std::size_t at = 1; at + 1 < size;) {
    const std::uint8_t gap = data[at++];
    const std::uint8_t length = data[at++];
    chunkStart += (gap & 0x7f) * 0.02 + ((gap & 0x80) != 0 ? 0.0037 : 0.0);
    const double spacing = kSpacings[length >> 6];
    const std::size_t count = std::min<std::size_t>(length & 0x3f, size - at);
    const std::string_view bytes(reinterpret_cast<const char*>(data + at), count);
    at += count;
    rig.line.arrive(chunkStart, bytes, spacing);
    double when = chunkStart;
    for (char c : bytes) {
      arrivals.push_back({when, static_cast<std::uint8_t>(c)});
      when += spacing;
    }
  }
  std::stable_sort(arrivals.begin(), arrivals.end(),
                   [](const Arrival& a, const Arrival& b) { return a.at < b.at; });

  // Every call either takes a byte or lets at least a second pass, and nothing arrives after the
  // last arrival: this many calls must drain the line.
  const double lastArrival = arrivals.empty() ? 0.0 : arrivals.back().at;
  const std::size_t callLimit = arrivals.size() + static_cast<std::size_t>(lastArrival) + 3;

  std::string filtered;  // everything the reader has taken, as it keeps it
  std::size_t taken = 0;
  for (std::size_t call = 0; call < callLimit && (call == 0 || rig.line.unread() > 0); ++call) {
    const double start = rig.clock.monotonicNow();
    const std::vector<std::string> before = rows(rig.model);
    const int rowBefore = rig.model.row();
    const int columnBefore = rig.model.column();

    try {
      rig.app.readModemResponse();
    } catch (const std::exception& e) {
      fail("an exception escaped:", e.what());
    } catch (...) {
      fail("an exception escaped");
    }

    const double end = rig.clock.monotonicNow();
    require(end >= start, "virtual time went back");
    const std::size_t nowTaken = arrivals.size() - rig.line.unread() - rig.port.bufferedBytes();
    require(nowTaken >= taken, "bytes went back onto the line");
    // What this call took, whole: without a carriage return among it, it was all one line.
    std::string callText;
    bool lineEnded = false;
    for (std::size_t i = taken; i < nowTaken; ++i) {
      if (char c = kept(arrivals[i].byte)) callText.push_back(c);
      lineEnded = lineEnded || arrivals[i].byte == 13;
    }
    filtered += callText;
    taken = nowTaken;
    // The reader leaves only when the receive buffer is empty, so nothing that had arrived is
    // left behind, in the port or on the line; except when a full text held a result, which is
    // decided at once and leaves the rest for the next read.
    // Nor when the read reached its limit, which leaves the rest for the next read.
    const bool decidedWhenFull = rig.app.ResponseCode != 0 && rig.app.ResponseText.size() >= 1024;
    const bool reachedLimit = end - start >= kResponseReadLimit;
    require(decidedWhenFull || reachedLimit || taken == arrivals.size() || arrivals[taken].at > end,
            "returned with a byte waiting that had arrived");
    require(end - start <= kReadAtMost,
            "a read outlasted its limit:", [&] { return std::to_string(end - start); });
    const double lastTaken = taken > 0 ? arrivals[taken - 1].at : 0.0;
    require(end <= std::max(start, lastTaken) + kIdleAtMost, "the idle second overran:", [&] {
      return std::to_string(end - std::max(start, lastTaken));
    });

    const std::string& text = rig.app.ResponseText;
    const int code = rig.app.ResponseCode;
    require(code >= 0 && code <= static_cast<int>(kResults), "ResponseCode out of range",
            [&] { return std::to_string(code); });
    require(text.size() <= kTextLimit, "ResponseText too long",
            [&] { return std::to_string(text.size()); });
    for (char c : text) {
      require(kept(static_cast<std::uint8_t>(c)) == c, "ResponseText holds a dropped character",
              [&] { return std::to_string(static_cast<unsigned char>(c)); });
    }
    require(std::string_view(filtered).ends_with(text),
            "ResponseText is not the latest of what was received", [&] { return text; });

    if (code != 0) {
      const std::size_t index = static_cast<std::size_t>(code - 1);
      require(holds(text, kWords[index]) || holds(text, rig.app.ResultDigits[index]),
              "ResponseCode names a result the text does not hold", [&] { return text; });
      for (std::size_t earlier = 0; earlier < index; ++earlier) {
        require(!holds(text, kWords[earlier]) && !holds(text, rig.app.ResultDigits[earlier]),
                "an earlier result of the table also matches", [&] { return text; });
      }
      checkPrinted(rig.model, text);
    } else {
      for (std::size_t i = 0; i < kResults; ++i) {
        require(!holds(text, kWords[i]) && !holds(text, rig.app.ResultDigits[i]),
                "a result in the text was not recognised", [&] { return text; });
      }
      if (!lineEnded) {
        // The one line held every byte of the call, so a result anywhere in it had to be seen,
        // however long the line.
        for (std::size_t i = 0; i < kResults; ++i) {
          require(!holds(callText, kWords[i]) && !holds(callText, rig.app.ResultDigits[i]),
                  "a result that arrived in the line was lost:", [&] { return kWords[i]; });
        }
      }
      require(end - start >= 1.0 - 1e-6, "gave up before an idle second",
              [&] { return std::to_string(end - start); });
      require(rig.model.row() == rowBefore && rig.model.column() == columnBefore &&
                  rows(rig.model) == before,
              "printed without a result");
    }
    require(rig.model.row() >= 1 && rig.model.row() <= kHeight && rig.model.column() >= 1 &&
                rig.model.column() <= kWidth + 1,
            "print position off the screen");
  }
  require(rig.line.unread() == 0, "bytes were never read",
          [&] { return std::to_string(rig.line.unread()); });
}

}  // namespace
}  // namespace modemcheck

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  modemcheck::run(data, size);
  return 0;
}
