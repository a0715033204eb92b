#include "simulated/modem_settings.h"

#include <algorithm>

namespace modemcheck {

ModemSettings ModemSettings::factory(const ModemProfile& profile) {
  ModemSettings settings;
  settings.echo = profile.echo;
  settings.verbal = profile.verbal;
  auto& s = settings.registers;
  s[kEscapeChar] = '+';
  s[kCarriageReturn] = '\r';
  s[kLineFeed] = '\n';
  s[kBackspace] = 8;
  s[kDialToneWait] = 2;
  // S7 = 0 would make ATA give up before it starts, which no real modem allows.
  s[kCarrierWait] = std::clamp(profile.carrierWaitSeconds, 1, kMaxRegisterValue);
  s[kCommaPause] = 2;
  s[kCarrierDetectTime] = 6;
  s[kCarrierLossTime] = 14;
  s[kToneSpacing] = 95;
  s[kEscapeGuardTime] = 50;
  return settings;
}

}  // namespace modemcheck
