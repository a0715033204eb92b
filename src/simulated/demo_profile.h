#pragma once

#include <optional>
#include <string_view>

#include "simulated/modem_profile.h"

namespace modemcheck {

// The modem that --simulate puts on COM2: what a newcomer meets on a healthy port. It does not
// understand 300 baud, so the table shows marks in three columns, and it gives up on an answer
// with no caller after a few seconds, so a whole run takes about a minute and a half. It tells
// who it is to the identification commands, as most modems of its kind do.
inline ModemProfile demoModemProfile() {
  ModemProfile profile;
  profile.answersAt = {1200, 2400, 9600};
  profile.carrierWaitSeconds = 6;
  profile.information = {
      {1, "255"},
      {3, "modemcheck simulated modem V1.0"},
      {4, "Hayes-compatible data/fax modem\nV.32bis V.42bis, fax class 1 and 2"}};
  profile.manufacturer = "modemcheck";
  profile.model = "simulated 14400 data/fax modem";
  profile.revision = "1.0";
  profile.faxClasses = "0,1,2";
  return profile;
}

// The simulated modem's telephone line by the word that names it (--simulate=LINE): "dial-tone"
// (a working line), "no-line", "busy", or "blind" (a working line behind a modem that cannot hear
// dial tone). Empty for a word that names none.
inline std::optional<ModemProfile> demoModemProfile(std::string_view line) {
  ModemProfile profile = demoModemProfile();
  if (line == "no-line") {
    profile.line = TelephoneLine::Dead;
  } else if (line == "busy") {
    profile.line = TelephoneLine::Busy;
  } else if (line == "blind") {
    profile.hearsLineTones = false;
  } else if (line != "dial-tone") {
    return std::nullopt;
  }
  return profile;
}

}  // namespace modemcheck
