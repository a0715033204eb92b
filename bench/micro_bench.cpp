// Micro-benchmarks of the small parts that run on every byte, key or line: the key decoder, the
// result matcher and the screen model printing a full line.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/modem_check.h"
#include "clock/virtual_clock.h"
#include "console/keys/key_decoder.h"
#include "console/model/screen_model.h"
#include "console/screen.h"
#include "measures.h"
#include "run/run_plan.h"
#include "run/session.h"
#include "support/scripted_keyboard.h"

namespace modemcheck::bench {
namespace {

// What a user's keyboard sends in a session: plain keys, Enter, Backspace, cursor and function
// keys in their xterm and Linux console forms, modified cursor keys, an Alt key and a lone Escape
// (completed by the time that passes before the next key).
const std::vector<std::string> kKeyBytes = {"x",
                                            "2",
                                            "\r",
                                            "\x7f",
                                            "\x1b[A",
                                            "\x1bOA",
                                            "\x1b[1;5C",
                                            "\x1bOP",
                                            "\x1b[15~",
                                            "\x1b[24~",
                                            "\x1b[[A",
                                            "\x1b[H",
                                            "\x1b[3~",
                                            "\x1b"
                                            "a",
                                            "\x03",
                                            "9",
                                            "\x1b",
                                            "\x1b[6;5~",
                                            " ",
                                            "\t",
                                            "\x1b[2~"};

void BM_KeyDecoder(benchmark::State& state) {
  std::size_t bytes = 0;
  for (const std::string& key : kKeyBytes) bytes += key.size();
  KeyDecoder decoder;
  double now = 0.0;
  std::int64_t keys = 0;
  for (auto _ : state) {
    for (const std::string& key : kKeyBytes) {
      decoder.feed({reinterpret_cast<const std::uint8_t*>(key.data()), key.size()}, now);
      // Keys come apart in time: the next one is typed after the Escape timeout.
      now += 2 * KeyDecoder::kEscapeTimeout;
      while (auto taken = decoder.take(now)) {
        benchmark::DoNotOptimize(taken->data());
        ++keys;
      }
    }
  }
  state.SetItemsProcessed(keys);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["keys/pass"] = static_cast<double>(keys) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_KeyDecoder);

// A check with the result table filled, on virtual time; only the matcher runs.
struct MatcherRig {
  MatcherRig() { fillResultTable(check); }
  VirtualClock clock;
  ScriptedKeyboard keys{clock};
  ScreenModel model{80, 25};
  Screen screen{model};
  // The check as the program puts it together, on this measure's own lines and keys.
  RunPlan plan;
  RunServices services{.clock = clock,
                       .lines = {nullptr, nullptr, nullptr, nullptr},
                       .keys = keys,
                       .screen = screen};
  Session session{plan, services, RunSetup{}};
  SerialPort& port = session.port();
  InputClock& console = session.console();
  ModemCheck& check = session.check();
};

// The texts the matcher sees: empty (every idle moment), an echo, the replies of the check's
// commands, a late reply, and a line with no result word at all (the slowest: every word tried).
const std::vector<std::string> kResponseTexts = {"",
                                                 "AT ",
                                                 "OK",
                                                 " OK ",
                                                 "ATQ0",
                                                 "NO CARRIER",
                                                 "RING",
                                                 "CONNECT 2400",
                                                 "CONNECT ",
                                                 "NO DIALTONE",
                                                 "14400 DATA/FAX MODEM",
                                                 "XYZZY PLUGH"};

void BM_MatchResponse(benchmark::State& state) {
  MatcherRig rig;
  std::int64_t matched = 0;
  for (auto _ : state) {
    for (const std::string& text : kResponseTexts) {
      rig.check.ResponseText = text;
      rig.check.matchResponse();
      benchmark::DoNotOptimize(rig.check.ResponseCode);
      ++matched;
    }
  }
  state.SetItemsProcessed(matched);
}
BENCHMARK(BM_MatchResponse);

// The worst text for the matcher: nothing matches, so all 22 patterns are searched.
void BM_MatchResponseNoResult(benchmark::State& state) {
  MatcherRig rig;
  rig.check.ResponseText = "DATA FAX MODEM XYZZY PLUGH";
  for (auto _ : state) {
    rig.check.matchResponse();
    benchmark::DoNotOptimize(rig.check.ResponseCode);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MatchResponseNoResult);

// An 80-character line with a line end on a full screen: every print scrolls rows 1 to 24.
void BM_ScreenPrintLine(benchmark::State& state) {
  ScreenModel model(80, 25);
  std::string text;
  for (int i = 0; i < 80; ++i) text.push_back(static_cast<char>('!' + i % 90));
  for (int i = 0; i < 30; ++i) model.print(text, true);  // past the last row: scrolling from here
  for (auto _ : state) {
    model.print(text, true);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ScreenPrintLine);

}  // namespace
}  // namespace modemcheck::bench
