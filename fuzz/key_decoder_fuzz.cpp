// Feeds the key decoder terminal bytes split at any points and spaced by any gaps, and checks the
// keys it makes and that it never holds bytes beyond their timeout.
//
// Input: chunks of [header] [bytes...]
// header bits 0..3: the gap before the chunk, from kGaps (around the Escape timeout);
//        bits 4..6: the chunk length: 0, 1, 2, 3, 5, 8, or the next byte (6), or 16 times the
//        next byte (7, a flood);
//        bit 7: take every key that is ready right after the chunk.
//
// Two decoders get the same bytes at the same moments: one a chunk per feed, the other a byte per
// feed with every ready key taken before each byte. Where a sequence is split must not matter,
// so both must give the same keys.
//
// The same input, read as one keystroke of a terminal (its first byte picks the kind: a byte,
// Escape and a byte, a CSI or SS3 sequence, a Linux function key, a UTF-8 character, Alt and a
// character; the rest fills it in), and any cut of it, fed at once or a byte at a time, must give
// exactly one key.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "console/keys/key_decoder.h"
#include "fuzz_check.h"

namespace modemcheck {
namespace {

using fuzzing::fail;
using fuzzing::require;

std::string hex(const std::string& key) {
  std::string out;
  char byte[4];
  for (unsigned char c : key) {
    std::snprintf(byte, sizeof byte, "%02x ", c);
    out += byte;
  }
  return out;
}

constexpr double kTimeout = KeyDecoder::kEscapeTimeout;
constexpr double kGaps[16] = {
    0.0,   0.0,  0.0001, 0.001, 0.01, 0.02, 0.049, kTimeout - 1e-9, kTimeout, kTimeout + 1e-9,
    0.051, 0.06, 0.1,    0.5,   1.0,  30.0};

void checkKey(const std::string& key) {
  const bool character = key.size() == 1 && key[0] != '\0';
  const bool scanCode = key.size() == 2 && key[0] == '\0';
  require(character || scanCode,
          "a key that is neither a character nor a scan code:", [&] { return hex(key); });
}

// Bytes still held must become keys by their timeout, counted from the last byte that came.
void checkPending(const KeyDecoder& decoder, double now, double lastByteAt) {
  if (!decoder.hasPending()) {
    require(decoder.nextDeadline() == kNoDeadline, "a deadline with nothing pending");
    return;
  }
  require(decoder.nextDeadline() > now, "pending bytes outlived their timeout");
  require(decoder.nextDeadline() <= lastByteAt + kTimeout,
          "pending bytes wait longer than the timeout after the last byte");
}

struct Tracked {
  KeyDecoder decoder;
  std::vector<std::string> keys;
  std::size_t bytesFed = 0;
  double lastByteAt = 0.0;

  void takeAll(double now) {
    while (auto key = decoder.take(now)) {
      checkKey(*key);
      keys.push_back(std::move(*key));
    }
    require(!decoder.hasKey(), "take found no key but one is queued");
    require(keys.size() <= bytesFed, "more keys than bytes");
    checkPending(decoder, now, lastByteAt);
  }
  void feed(std::span<const std::uint8_t> bytes, double now) {
    decoder.feed(bytes, now);
    bytesFed += bytes.size();
    if (!bytes.empty()) lastByteAt = now;
    checkPending(decoder, now, lastByteAt);
  }
};

// A byte that starts a UTF-8 character waits for the rest of it.
bool startsCharacter(std::uint8_t byte) {
  return byte >= 0xC2 && byte <= 0xF4;
}

// What a byte gives when no sequence is pending.
std::string groundKey(std::uint8_t byte) {
  if (byte == 127) return "\b";
  if (byte == 0) return std::string("\0\x03", 2);
  return std::string(1, static_cast<char>(byte));
}

// The bytes a terminal sends for one keystroke, made from the fuzzer's input.
std::string keystroke(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return {};
  const std::uint8_t* rest = data + 2;
  const std::size_t restSize = size - 2;
  auto byteAt = [&](std::size_t i) { return i < restSize ? rest[i] : std::uint8_t{0}; };
  auto utf8 = [&](std::size_t from) {
    // Any scalar value from U+0080 up, surrogates excluded.
    std::uint32_t code = (static_cast<std::uint32_t>(byteAt(from)) << 16 |
                          static_cast<std::uint32_t>(byteAt(from + 1)) << 8 | byteAt(from + 2)) %
                             (0x110000 - 0x80 - 0x800) +
                         0x80;
    if (code >= 0xD800) code += 0x800;
    std::string bytes;
    if (code < 0x800) {
      bytes = {static_cast<char>(0xC0 | code >> 6), static_cast<char>(0x80 | (code & 0x3F))};
    } else if (code < 0x10000) {
      bytes = {static_cast<char>(0xE0 | code >> 12), static_cast<char>(0x80 | (code >> 6 & 0x3F)),
               static_cast<char>(0x80 | (code & 0x3F))};
    } else {
      bytes = {static_cast<char>(0xF0 | code >> 18), static_cast<char>(0x80 | (code >> 12 & 0x3F)),
               static_cast<char>(0x80 | (code >> 6 & 0x3F)),
               static_cast<char>(0x80 | (code & 0x3F))};
    }
    return bytes;
  };
  // A sequence's body: parameter and intermediate bytes, then its final byte.
  auto sequence = [&](std::string introducer) {
    std::size_t length = std::min<std::size_t>(byteAt(0) % 40, restSize > 1 ? restSize - 1 : 0);
    for (std::size_t i = 0; i < length; ++i) {
      introducer.push_back(static_cast<char>(0x20 + rest[1 + i] % 0x20));
    }
    introducer.push_back(static_cast<char>(0x40 + byteAt(1 + length) % 0x3F));
    return introducer;
  };
  const char escape = 27;
  std::string bytes;
  switch (data[1] % 7) {
    case 0:
      bytes = std::string(1, static_cast<char>(byteAt(0)));
      break;
    case 1:  // Escape and another Escape are two keys by design
      bytes = {escape, static_cast<char>(byteAt(0) == 27 ? 'x' : byteAt(0))};
      if (startsCharacter(byteAt(0))) bytes = std::string(1, escape) + utf8(1);
      break;
    case 2:
      bytes = sequence("\x1b[");
      break;
    case 3:
      bytes = sequence("\x1bO");
      break;
    case 4:
      bytes = std::string("\x1b[[") + static_cast<char>(0x40 + byteAt(0) % 0x3F);
      break;
    case 5:
      bytes = utf8(0);
      break;
    case 6:
      bytes = std::string(1, escape) + utf8(0);
      break;
  }
  // A cut: the rest of the keystroke was lost or comes only after the timeout.
  if ((data[0] & 0x80) != 0 && bytes.size() > 1) bytes.resize(1 + data[0] % (bytes.size() - 1));
  return bytes;
}

void checkOneKeystroke(const std::uint8_t* data, std::size_t size) {
  const std::string bytes = keystroke(data, size);
  if (bytes.empty()) return;
  for (bool byteByByte : {false, true}) {
    KeyDecoder decoder;
    std::vector<std::string> keys;
    const std::vector<std::uint8_t> fed(bytes.begin(), bytes.end());
    if (byteByByte) {
      for (std::uint8_t byte : fed) decoder.feed(std::span(&byte, 1), 0.0);
    } else {
      decoder.feed(fed, 0.0);
    }
    for (double now : {0.0, 1.0}) {
      while (auto key = decoder.take(now)) keys.push_back(std::move(*key));
    }
    require(keys.size() == 1, "one keystroke did not give one key:", [&] {
      std::string detail = hex(bytes) + "->";
      for (const std::string& key : keys) detail += " [" + hex(key) + "]";
      return detail;
    });
  }
}

void run(const std::uint8_t* data, std::size_t size) {
  static constexpr std::size_t kLengths[] = {0, 1, 2, 3, 5, 8};
  Tracked whole;
  Tracked single;
  double now = 0.0;
  for (std::size_t at = 0; at < size;) {
    const std::uint8_t header = data[at++];
    now += kGaps[header & 0x0f];
    const unsigned lengthCode = (header >> 4) & 0x07;
    std::size_t length;
    if (lengthCode < 6) {
      length = kLengths[lengthCode];
    } else if (at < size) {
      length = data[at++] * (lengthCode == 6 ? 1u : 16u);
    } else {
      length = 0;
    }
    if (length > size - at) length = size - at;
    const std::span<const std::uint8_t> chunk(data + at, length);
    at += length;

    whole.feed(chunk, now);
    if ((header & 0x80) != 0) whole.takeAll(now);

    for (std::uint8_t byte : chunk) {
      single.takeAll(now);
      const bool ground = !single.decoder.hasPending();
      single.feed(std::span(&byte, 1), now);
      if (ground && byte != 27 && !startsCharacter(byte)) {
        auto key = single.decoder.take(now);
        require(key && *key == groundKey(byte), "a plain byte did not give its own key:", [&] {
          return std::to_string(byte) + " -> " + (key ? hex(*key) : "nothing");
        });
        require(!single.decoder.hasPending(), "a plain byte left something pending");
        single.keys.push_back(std::move(*key));
      }
    }
  }

  // A second after the last byte nothing may be held back.
  for (Tracked* tracked : {&whole, &single}) {
    tracked->takeAll(now + 1.0);
    require(!tracked->decoder.hasPending(), "bytes still pending long after their timeout");
    require(!tracked->decoder.hasKey(), "a key left queued");
    require(tracked->bytesFed == 0 || !tracked->keys.empty(), "bytes that gave no key at all");
  }
  if (whole.keys != single.keys) {
    std::string detail;
    for (const auto* keys : {&whole.keys, &single.keys}) {
      detail += "\n ";
      for (const std::string& key : *keys) detail += " [" + hex(key) + "]";
    }
    fail("the keys depend on how the bytes were split:", detail);
  }
}

}  // namespace
}  // namespace modemcheck

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  modemcheck::run(data, size);
  modemcheck::checkOneKeystroke(data, size);
  return 0;
}
