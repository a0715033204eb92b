/*
 * Feeds terminal byte sequences with made-up moments into KeyDecoder and compares the keys that
 * come out. decode() drives a fresh decoder through the feeds of a row, draining it after each
 * step and once more after a long pause, and the parameterized test runs each row twice, whole and
 * byte by byte, expecting the same keys. Two further tests look at the deadline of a pending
 * Escape directly. Time is only a number passed to feed and take, so nothing here sleeps.
 */
#include "console/keys/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace modemcheck {
namespace {

// An extended key is two bytes, NUL and a code. The braces pick the list constructor, giving
// exactly those two characters: scan(72) is NUL and 'H'. Codes over 127, such as 152, keep their
// byte value through the cast.
std::string scan(int code) {
  return std::string{'\0', static_cast<char>(code)};
}

// Both constants are built at start-up, in order of definition within this file, so they have to
// stay above kCases, which copies them.
const std::string kUnknown = scan(KeyDecoder::kUnknownKeyCode);
const std::string kEsc = "\x1b";

// Bytes that reach the decoder together, at monotonic moment `at`.
struct Feed {
  double at;
  std::string bytes;
};

struct DecoderCase {
  // Becomes part of the GoogleTest name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  std::string name;
  std::vector<Feed> feeds;
  std::vector<std::string> keys;
};

void PrintTo(const DecoderCase& c, std::ostream* os) {
  *os << c.name;
}

std::vector<Feed> atOnce(std::string bytes) {
  return {{0.0, std::move(bytes)}};
}

// Stops at the first empty result, which means that nothing is ready at this moment; bytes may
// still be pending for a later call.
void takeAll(KeyDecoder& decoder, double now, std::vector<std::string>& keys) {
  while (auto key = decoder.take(now)) keys.push_back(*key);
}

// Feeds each step (whole, or one byte per feed at the same moment), takes every key ready after
// it, and at last takes what a long pause after the final step completes.
std::vector<std::string> decode(const std::vector<Feed>& feeds, bool byteByByte) {
  KeyDecoder decoder;
  std::vector<std::string> keys;
  double last = 0.0;
  for (const Feed& feed : feeds) {
    std::vector<std::uint8_t> bytes(feed.bytes.begin(), feed.bytes.end());
    if (byteByByte) {
      for (std::uint8_t byte : bytes) {
        // Taking after each single byte would expose a key given out too early: after the Escape
        // of "\x1b[A" nothing may come yet, nor after the bracket, and the final A yields scan(72)
        // alone.
        decoder.feed({&byte, 1}, feed.at);
        takeAll(decoder, feed.at, keys);
      }
    } else {
      decoder.feed(bytes, feed.at);
    }
    takeAll(decoder, feed.at, keys);
    last = feed.at;
  }
  // One second is well past the timeout, which the rows place between 0.04 and 0.06 seconds, so a
  // lone Escape or a sequence cut short comes out here.
  takeAll(decoder, last + 1.0, keys);
  // No byte may be left waiting after that pause. This is an EXPECT because a fatal ASSERT cannot
  // be used in a function that returns a value.
  EXPECT_FALSE(decoder.hasPending());
  return keys;
}

class KeyDecoderCases : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(KeyDecoderCases, DecodesWholeAndSplitAlike) {
  const DecoderCase& c = GetParam();
  EXPECT_EQ(decode(c.feeds, false), c.keys) << "fed whole";
  EXPECT_EQ(decode(c.feeds, true), c.keys) << "fed byte by byte";
}

// Some literals are split, as "\x1b" and "a", because a hex escape swallows all hex digits after
// it. In "\x1b[1;5C" the 5 is the modifier, so Right becomes Ctrl+Right, code 116 instead of 77.
// EightBit shows a character cut short: 80 stands alone, E9 opens a three-byte character, 9B
// continues it and FF cuts it, giving one '?' before FF itself. In CharacterCutByByte, too, the
// byte that cuts, 'a' or Escape, is still decoded.
const std::vector<DecoderCase> kCases = {
    // xterm, normal cursor mode.
    {"XtermUp", atOnce("\x1b[A"), {scan(72)}},
    {"XtermDown", atOnce("\x1b[B"), {scan(80)}},
    {"XtermRight", atOnce("\x1b[C"), {scan(77)}},
    {"XtermLeft", atOnce("\x1b[D"), {scan(75)}},
    {"XtermHome", atOnce("\x1b[H"), {scan(71)}},
    {"XtermEnd", atOnce("\x1b[F"), {scan(79)}},
    // xterm application cursor mode, also what screen and tmux send.
    {"AppUp", atOnce("\x1bOA"), {scan(72)}},
    {"AppDown", atOnce("\x1bOB"), {scan(80)}},
    {"AppRight", atOnce("\x1bOC"), {scan(77)}},
    {"AppLeft", atOnce("\x1bOD"), {scan(75)}},
    {"AppHome", atOnce("\x1bOH"), {scan(71)}},
    {"AppEnd", atOnce("\x1bOF"), {scan(79)}},
    // xterm function keys.
    {"XtermF1", atOnce("\x1bOP"), {scan(59)}},
    {"XtermF2", atOnce("\x1bOQ"), {scan(60)}},
    {"XtermF3", atOnce("\x1bOR"), {scan(61)}},
    {"XtermF4", atOnce("\x1bOS"), {scan(62)}},
    {"XtermF5", atOnce("\x1b[15~"), {scan(63)}},
    {"XtermF6", atOnce("\x1b[17~"), {scan(64)}},
    {"XtermF7", atOnce("\x1b[18~"), {scan(65)}},
    {"XtermF8", atOnce("\x1b[19~"), {scan(66)}},
    {"XtermF9", atOnce("\x1b[20~"), {scan(67)}},
    {"XtermF10", atOnce("\x1b[21~"), {scan(68)}},
    {"XtermF11", atOnce("\x1b[23~"), {scan(133)}},
    {"XtermF12", atOnce("\x1b[24~"), {scan(134)}},
    // xterm modifier forms.
    {"CtrlLeft", atOnce("\x1b[1;5D"), {scan(115)}},
    {"CtrlRight", atOnce("\x1b[1;5C"), {scan(116)}},
    {"CtrlUp", atOnce("\x1b[1;5A"), {scan(141)}},
    {"CtrlDown", atOnce("\x1b[1;5B"), {scan(145)}},
    {"CtrlHome", atOnce("\x1b[1;5H"), {scan(119)}},
    {"CtrlEnd", atOnce("\x1b[1;5F"), {scan(117)}},
    {"CtrlPageUp", atOnce("\x1b[5;5~"), {scan(132)}},
    {"CtrlPageDown", atOnce("\x1b[6;5~"), {scan(118)}},
    {"ShiftUpIsUp", atOnce("\x1b[1;2A"), {scan(72)}},
    {"AltUp", atOnce("\x1b[1;3A"), {scan(152)}},
    {"CtrlAltRightIsAltRight", atOnce("\x1b[1;7C"), {scan(157)}},
    {"ShiftF1", atOnce("\x1b[1;2P"), {scan(84)}},
    {"CtrlF1", atOnce("\x1b[1;5P"), {scan(94)}},
    {"AltF1", atOnce("\x1b[1;3P"), {scan(104)}},
    {"OldStyleCtrlF1", atOnce("\x1bO5P"), {scan(94)}},
    {"ShiftF5", atOnce("\x1b[15;2~"), {scan(88)}},
    {"ShiftF10", atOnce("\x1b[21;2~"), {scan(93)}},
    {"CtrlF10", atOnce("\x1b[21;5~"), {scan(103)}},
    {"AltF10", atOnce("\x1b[21;3~"), {scan(113)}},
    {"ShiftF11", atOnce("\x1b[23;2~"), {scan(135)}},
    {"ShiftTab", atOnce("\x1b[Z"), {scan(15)}},
    {"KeypadEnterInAppMode", atOnce("\x1bOM"), {"\r"}},
    {"KeypadDigitInAppMode", atOnce("\x1bOq"), {"1"}},
    // Linux console; its Home/End/editing keys are also screen's and tmux's.
    {"LinuxF1", atOnce("\x1b[[A"), {scan(59)}},
    {"LinuxF2", atOnce("\x1b[[B"), {scan(60)}},
    {"LinuxF3", atOnce("\x1b[[C"), {scan(61)}},
    {"LinuxF4", atOnce("\x1b[[D"), {scan(62)}},
    {"LinuxF5", atOnce("\x1b[[E"), {scan(63)}},
    {"TildeHome", atOnce("\x1b[1~"), {scan(71)}},
    {"TildeInsert", atOnce("\x1b[2~"), {scan(82)}},
    {"TildeDelete", atOnce("\x1b[3~"), {scan(83)}},
    {"TildeEnd", atOnce("\x1b[4~"), {scan(79)}},
    {"TildePageUp", atOnce("\x1b[5~"), {scan(73)}},
    {"TildePageDown", atOnce("\x1b[6~"), {scan(81)}},
    // Alt keys arrive as Escape and the key, within the timeout.
    {"AltSmallQ", atOnce("\x1bq"), {scan(16)}},
    {"AltCapitalQ", atOnce("\x1bQ"), {scan(16)}},
    {"AltA",
     atOnce("\x1b"
            "a"),
     {scan(30)}},
    {"AltM", atOnce("\x1bm"), {scan(50)}},
    {"AltZ", atOnce("\x1bz"), {scan(44)}},
    {"Alt1",
     atOnce("\x1b"
            "1"),
     {scan(120)}},
    {"Alt9",
     atOnce("\x1b"
            "9"),
     {scan(128)}},
    {"Alt0",
     atOnce("\x1b"
            "0"),
     {scan(129)}},
    {"AltWithinTimeoutAcrossFeeds", {{0.0, kEsc}, {0.04, "q"}}, {scan(16)}},
    {"EscapeThenLetterAfterTimeout", {{0.0, kEsc}, {0.06, "q"}}, {kEsc, "q"}},
    // Alt with a key that has no Alt code of its own is that key alone: one keystroke, one key.
    {"EscapeThenShiftedPunctuation", atOnce("\x1b!"), {"!"}},
    {"AltSpace", atOnce("\x1b "), {" "}},
    {"AltCtrlC", atOnce("\x1b\x03"), {"\x03"}},
    {"AltCharacter", atOnce("\x1b\xc3\xa9"), {"\x82"}},
    {"EscapeThenEnter", atOnce("\x1b\r"), {scan(28)}},
    {"AltBackspace", atOnce("\x1b\x7f"), {scan(14)}},
    {"AltTab", atOnce("\x1b\t"), {scan(165)}},
    {"IntroducerAloneIsAltKey", atOnce("\x1bO"), {scan(24)}},
    {"CsiIntroducerAloneIsAltBracket", atOnce("\x1b["), {scan(26)}},
    // Lone Escape.
    {"LoneEscape", atOnce(kEsc), {kEsc}},
    {"EscapeEscape", atOnce("\x1b\x1b"), {kEsc, kEsc}},
    {"EscapeBeforeSequence", atOnce("\x1b\x1b[A"), {kEsc, scan(72)}},
    // Each byte restarts the timeout, so a sequence trickling in stays whole.
    {"SlowSequenceStaysWhole", {{0.0, "\x1b[1"}, {0.04, ";5"}, {0.08, "C"}}, {scan(116)}},
    // Unknown and broken sequences are one key each.
    {"UnknownTildeNumber", atOnce("\x1b[99~"), {kUnknown}},
    {"MetaModifier", atOnce("\x1b[1;9Z"), {kUnknown}},
    {"UnknownFinal", atOnce("\x1b[1;5X"), {kUnknown}},
    {"PrivateParameters", atOnce("\x1b[?1;2c"), {kUnknown}},
    {"UnknownSs3", atOnce("\x1bOz"), {kUnknown}},
    {"UnfinishedAfterTimeout", atOnce("\x1b[15"), {kUnknown}},
    {"CutByEnter", atOnce("\x1b[1;5\r"), {kUnknown, "\r"}},
    {"CutByEscape", atOnce("\x1b[1\x1b[A"), {kUnknown, scan(72)}},
    {"LongGarbage", atOnce("\x1b[" + std::string(200, '1') + "~x"), {kUnknown, "x"}},
    {"LongGarbageUnfinished", atOnce("\x1b[" + std::string(200, ';')), {kUnknown}},
    // Single bytes.
    {"DeleteIsBackspace", atOnce("\x7f"), {"\b"}},
    {"Backspace", atOnce("\b"), {"\b"}},
    {"NulIsCtrlAt", atOnce(std::string(1, '\0')), {scan(3)}},
    {"ControlKeys", atOnce("\x03\r\n\t"), {"\x03", "\r", "\n", "\t"}},
    // A byte that cannot start a UTF-8 character comes as it is; a character cut short is one '?'.
    {"EightBit", atOnce("\x80\xe9\x9b\xff"), {"\x80", "?", "\xff"}},
    {"BytesThatStartNoCharacter",
     atOnce("\xbf\xc0\xc1\xf5\xff"),
     {"\xbf", "\xc0", "\xc1", "\xf5", "\xff"}},
    // A UTF-8 character is one key: its code page 437 code, or '?' where it has none.
    {"CharacterEAcute", atOnce("\xc3\xa9"), {"\x82"}},
    {"CharacterCapitalCCedilla", atOnce("\xc3\x87"), {"\x80"}},
    {"CharacterLightShade", atOnce("\xe2\x96\x91"), {"\xb0"}},
    {"CharacterNoBreakSpace", atOnce("\xc2\xa0"), {"\xff"}},
    {"CharacterEuroHasNoCode", atOnce("\xe2\x82\xac"), {"?"}},
    {"CharacterOutsideTheBasicPlane", atOnce("\xf0\x9f\x98\x80"), {"?"}},
    {"CharacterSmileIsNoControlKey", atOnce("\xe2\x98\xba"), {"?"}},
    {"CharacterOverlong", atOnce("\xe0\x80\xaf"), {"?"}},
    {"CharacterAcrossFeeds", {{0.0, "\xe2"}, {0.04, "\x96"}, {0.08, "\x91"}}, {"\xb0"}},
    {"CharacterCutByTimeout", {{0.0, "\xc3"}, {0.06, "a"}}, {"?", "a"}},
    {"CharacterCutByByte",
     atOnce("\xe2\x96"
            "a\xc3\x1b[A"),
     {"?", "a", "?", scan(72)}},
    {"CharactersInARow", atOnce("\xc3\xa9\xc3\xa9x"), {"\x82", "\x82", "x"}},
    {"KeysInARow",
     atOnce("a\x1b[Ab\x1bOP\x1b[15~\x1bq\x7f\x1b[[E"),
     {"a", scan(72), "b", scan(59), scan(63), scan(16), "\b", scan(63)}},
};

// The lambda puts each row's name at the end of the test name, as in XtermUp, so a single row can
// be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Sequences, KeyDecoderCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

TEST(KeyDecoder, LoneEscapeComesOutExactlyAtItsDeadline) {
  KeyDecoder decoder;
  EXPECT_EQ(decoder.nextDeadline(), kNoDeadline);
  const std::uint8_t escape = 27;
  // Starting at 10.0 rather than 0 shows that the deadline is counted from the moment of the feed.
  decoder.feed({&escape, 1}, 10.0);
  EXPECT_TRUE(decoder.hasPending());
  const double deadline = decoder.nextDeadline();
  EXPECT_DOUBLE_EQ(deadline, 10.0 + KeyDecoder::kEscapeTimeout);
  // The boundary is inclusive: one millisecond earlier take gives nothing, and at the deadline
  // itself it gives the Escape, so a caller that sleeps until nextDeadline needs no extra margin.
  EXPECT_EQ(decoder.take(deadline - 0.001), std::nullopt);
  EXPECT_EQ(decoder.take(deadline), kEsc);
  EXPECT_FALSE(decoder.hasPending());
  EXPECT_EQ(decoder.nextDeadline(), kNoDeadline);
}

TEST(KeyDecoder, FeedAfterDeadlineEndsThePendingEscapeFirst) {
  KeyDecoder decoder;
  const std::uint8_t escape = 27;
  const std::uint8_t up[] = {'[', 'A'};
  decoder.feed({&escape, 1}, 0.0);
  // No take happens between the two feeds, so the decoder has to judge the gap by the feed times:
  // the Escape ran out long before 1.0. Fed at one moment, the same three bytes would be a single
  // Up key, scan(72).
  decoder.feed(up, 1.0);
  EXPECT_EQ(decoder.take(1.0), kEsc);
  // The bracket and the letter are now plain keys, and each take hands out just one of them.
  EXPECT_EQ(decoder.take(1.0), "[");
  EXPECT_EQ(decoder.take(1.0), "A");
  EXPECT_EQ(decoder.take(1.0), std::nullopt);
}

}  // namespace
}  // namespace modemcheck
