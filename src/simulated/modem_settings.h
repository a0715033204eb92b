#pragma once

#include <array>

#include "simulated/modem_profile.h"

namespace modemcheck {

// The modem's configuration as the AT commands change it. It lives in the device, so it outlasts
// any port that opens and closes the line to it.
struct ModemSettings {
  static constexpr int kRegisterCount = 28;
  static constexpr int kMaxRegisterValue = 255;
  enum Register {
    kAutoAnswerRings = 0,
    kRingCount = 1,
    kEscapeChar = 2,
    kCarriageReturn = 3,
    kLineFeed = 4,
    kBackspace = 5,
    kDialToneWait = 6,
    kCarrierWait = 7,
    kCommaPause = 8,
    kCarrierDetectTime = 9,
    kCarrierLossTime = 10,
    kToneSpacing = 11,
    kEscapeGuardTime = 12,
  };

  bool echo = true;
  bool quiet = false;
  bool verbal = true;
  int resultSet = 4;     // X
  int speakerLevel = 1;  // L
  int speakerMode = 1;   // M
  int carrierMode = 1;   // &C: 0 DCD always on, 1 DCD follows the carrier
  int dtrMode = 2;       // &D
  std::array<int, kRegisterCount> registers{};

  static ModemSettings factory(const ModemProfile& profile);

  char endOfLine() const { return static_cast<char>(registers[kCarriageReturn]); }
  char lineFeed() const { return static_cast<char>(registers[kLineFeed]); }
  char backspace() const { return static_cast<char>(registers[kBackspace]); }
  int carrierWaitSeconds() const { return registers[kCarrierWait]; }
};

}  // namespace modemcheck
