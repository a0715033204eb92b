/*
 * Bytes from the terminal run through a small state machine that queues finished key texts, which
 * take() hands out oldest first. feedByte() picks the handler for the current state: startKey()
 * begins a key, while continueSequence() and continueCharacter() extend a pending one and queue it
 * when it completes. A pending key also ends by timeout or by a byte that does not fit, and
 * resolvePending() then queues its meaning. Both feed() and take() check the timeout first, so
 * callers must pass moments from the same monotonic clock.
 */
#include "console/keys/key_decoder.h"

#include <array>
#include <string_view>
#include <vector>

#include "console/keys/code_page.h"
#include "console/keys/key_sequences.h"

namespace modemcheck {
namespace {

constexpr std::uint8_t kEscape = 27;
constexpr std::uint8_t kDelete = 127;

bool isParameterOrIntermediate(std::uint8_t byte) {
  return byte >= 0x20 && byte <= 0x3F;
}
bool isFinal(std::uint8_t byte) {
  return byte >= 0x40 && byte <= 0x7E;
}
bool isContinuation(std::uint8_t byte) {
  return (byte & 0xC0) == 0x80;
}
// How many bytes the UTF-8 character that `byte` starts has; 0 when it starts none.
std::size_t characterLength(std::uint8_t byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return 2;
  if (byte >= 0xE0 && byte <= 0xEF) return 3;
  if (byte >= 0xF0 && byte <= 0xF4) return 4;
  return 0;
}

}  // namespace

void KeyDecoder::feed(std::span<const std::uint8_t> bytes, double now) {
  // Must come before the new bytes: an Escape held past its deadline becomes a key of its own, so
  // a '[' read later is a plain '[' and not an introducer.
  expireIfDue(now);
  for (std::uint8_t byte : bytes) feedByte(byte, now);
}

std::optional<std::string> KeyDecoder::take(double now) {
  expireIfDue(now);
  if (keys_.empty()) return std::nullopt;
  std::string key = std::move(keys_.front());
  keys_.pop_front();
  return key;
}

void KeyDecoder::expireIfDue(double now) {
  if (hasPending() && now >= deadline_) resolvePending();
}

void KeyDecoder::feedByte(std::uint8_t byte, double now) {
  switch (state_) {
    case State::kGround:
      startKey(byte, now);
      return;
    case State::kEscape:
      if (byte == '[') return enter(State::kCsi, now);
      if (byte == 'O') return enter(State::kSs3, now);
      // '[' and 'O' have Alt codes too, but are caught above because they may introduce a
      // sequence; resolvePending() gives them their Alt meaning.
      if (std::uint8_t code = altCode(byte)) {
        reset();
        keys_.push_back(scanCodeKey(code));
        return;
      }
      if (byte == kEscape) {
        resolvePending();
      } else {
        reset();  // Alt with a key that has no Alt code of its own: the key alone
      }
      startKey(byte, now);
      return;
    case State::kUtf8:
      continueCharacter(byte, now);
      return;
    case State::kCsi:
    case State::kSs3:
    case State::kCsiBracket:
      continueSequence(byte, now);
      return;
  }
}

void KeyDecoder::startKey(std::uint8_t byte, double now) {
  if (byte == kEscape) return enter(State::kEscape, now);
  if (std::size_t length = characterLength(byte)) {
    enter(State::kUtf8, now);
    character_.push_back(static_cast<char>(byte));
    characterLength_ = length;
    return;
  }
  if (byte == kDelete) {
    keys_.push_back(characterKey('\b'));
  } else if (byte == 0) {
    keys_.push_back(scanCodeKey(3));
  } else {
    keys_.push_back(characterKey(static_cast<char>(byte)));
  }
}

void KeyDecoder::continueSequence(std::uint8_t byte, double now) {
  bool bracket = state_ == State::kCsiBracket;
  // '[' is also in the range of final bytes, so this test has to precede isFinal(), and it holds
  // directly after the introducer alone.
  if (state_ == State::kCsi && byte == '[' && body_.empty() && !overlong_) {
    return enter(State::kCsiBracket, now);
  }
  if (!bracket && isParameterOrIntermediate(byte)) {
    // Escape, introducer and final byte take three of the kept bytes.
    if (body_.size() + 3 < kMaxSequenceLength) {
      body_.push_back(static_cast<char>(byte));
    } else {
      overlong_ = true;
    }
    deadline_ = now + kEscapeTimeout;
    return;
  }
  if (isFinal(byte)) {
    char final = static_cast<char>(byte);
    // Built before reset(), which clears the body and the flags it depends on.
    std::string key = overlong_               ? unknownKey()
                      : bracket               ? linuxFunctionKey(final)
                      : state_ == State::kCsi ? csiKey(body_, final)
                                              : ss3Key(body_, final);
    reset();
    keys_.push_back(std::move(key));
    return;
  }
  // A byte that cannot be part of a sequence ends it unfinished, and is a key of its own.
  resolvePending();
  startKey(byte, now);
}

void KeyDecoder::continueCharacter(std::uint8_t byte, double now) {
  if (!isContinuation(byte)) {
    resolvePending();
    startKey(byte, now);
    return;
  }
  character_.push_back(static_cast<char>(byte));
  deadline_ = now + kEscapeTimeout;
  if (character_.size() < characterLength_) return;
  // For example, C3 A9 (é) is complete at its second byte and becomes the single byte 130.
  std::string key = characterKey(codePage437Key(character_));
  reset();
  keys_.push_back(std::move(key));
}

void KeyDecoder::resolvePending() {
  // Taken before reset() wipes them; a '[' alone then gives scan code 26, an 'O' alone 24.
  bool introducerOnly = body_.empty() && !overlong_;
  State state = state_;
  reset();
  switch (state) {
    case State::kGround:
      return;
    case State::kEscape:
      keys_.push_back(characterKey(static_cast<char>(kEscape)));
      return;
    case State::kCsi:
      keys_.push_back(introducerOnly ? scanCodeKey(altCode('[')) : unknownKey());
      return;
    case State::kSs3:
      keys_.push_back(introducerOnly ? scanCodeKey(altCode('O')) : unknownKey());
      return;
    case State::kCsiBracket:
      keys_.push_back(unknownKey());
      return;
    case State::kUtf8:
      keys_.push_back(characterKey(kNoCodePageCharacter));
      return;
  }
}

void KeyDecoder::enter(State state, double now) {
  state_ = state;
  deadline_ = now + kEscapeTimeout;
}

// Drops the pending bytes but leaves the queued keys alone.
void KeyDecoder::reset() {
  state_ = State::kGround;
  body_.clear();
  overlong_ = false;
  character_.clear();
  characterLength_ = 0;
  deadline_ = kNoDeadline;
}

}  // namespace modemcheck
