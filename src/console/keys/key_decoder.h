#pragma once

// console/keys/: where keys come from (KeySource) and the pure decoder that turns terminal bytes
// into PC key texts. Includes only clock/clock.h, for the shape of a wait.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>

#include "clock/clock.h"
#include "console/keys/key_sequences.h"

namespace modemcheck {

// Turns the bytes a terminal sends for key presses into key texts: one byte for a key that has a
// character, or the two bytes 0 and a PC keyboard scan code for a key that has none. It knows the
// sequences of xterm (normal and application cursor modes, with their modifier forms), of the
// Linux console and of screen and tmux.
//
// A terminal sends the Escape key as the byte that also starts its sequences, and Alt with a key
// as Escape followed by that key. Only time tells them apart: bytes that come within
// kEscapeTimeout of the previous byte of an unfinished sequence continue it.
//
// Keys that differ from the bytes as they come:
// - DEL (127) is Backspace, 8, as the PC keyboard gives it.
// - NUL (Ctrl+Space, Ctrl+@) is "\0\x03", the PC's Ctrl+@.
// - Escape and a letter, digit, unshifted punctuation key, Enter, Backspace or Tab is that Alt key.
//   Escape and another Escape are two Escapes (the second may start a sequence); Escape and any
//   other key is that key alone, as the PC gives Alt with a key that has no Alt code.
// - A sequence that timed out after its introducer alone is Alt+[ or Alt+O.
// - The bytes of a UTF-8 character are one key: its code in code page 437 (code_page.h), or '?'.
//   A character cut short by the timeout or by a byte that cannot continue it is one '?'. Bytes
//   that cannot start a character (a stray continuation byte, C0, C1, F5..FF) are keys of their
//   own, as they come.
// - Any other sequence this decoder does not know, including one cut short by a timeout or by a
//   byte that cannot belong to it, is the single key "\0" + kUnknownKeyCode. No byte of a
//   sequence ever comes out as a key of its own.
class KeyDecoder {
 public:
  // How long after the last byte of an unfinished sequence (or a lone Escape) it is complete.
  static constexpr double kEscapeTimeout = 0.05;
  // Sequences longer than this, Escape and final byte included, are not kept: the rest of the
  // sequence is swallowed and it becomes one unknown key.
  static constexpr std::size_t kMaxSequenceLength = 32;
  // The scan code of a key whose sequence is not known. No PC key has it.
  static constexpr std::uint8_t kUnknownKeyCode = modemcheck::kUnknownKeyCode;

  // Takes the bytes read at the monotonic moment `now`. A sequence may be split across calls.
  void feed(std::span<const std::uint8_t> bytes, double now);

  // The oldest complete key, or nothing. A pending Escape or sequence whose timeout has passed
  // by `now` is completed first.
  std::optional<std::string> take(double now);

  // True when a complete key is queued.
  bool hasKey() const { return !keys_.empty(); }

  // True when bytes of a lone Escape or of an unfinished sequence are held.
  bool hasPending() const { return state_ != State::kGround; }

  // When the pending bytes time out and become keys without further input; kNoDeadline when
  // nothing is pending.
  double nextDeadline() const { return hasPending() ? deadline_ : kNoDeadline; }

 private:
  enum class State { kGround, kEscape, kCsi, kCsiBracket, kSs3, kUtf8 };

  void feedByte(std::uint8_t byte, double now);
  void startKey(std::uint8_t byte, double now);
  void continueSequence(std::uint8_t byte, double now);
  void continueCharacter(std::uint8_t byte, double now);
  void expireIfDue(double now);
  // Queues what the pending bytes mean on their own, as when nothing more can belong to them.
  void resolvePending();
  void enter(State state, double now);
  void reset();

  State state_ = State::kGround;
  std::string body_;  // the parameter and intermediate bytes of the pending sequence
  bool overlong_ = false;
  std::string character_;            // the UTF-8 bytes of the pending character
  std::size_t characterLength_ = 0;  // how many its first byte announced
  double deadline_ = kNoDeadline;
  std::deque<std::string> keys_;
};

}  // namespace modemcheck
