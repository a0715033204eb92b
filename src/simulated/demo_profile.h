#pragma once

#include "simulated/modem_profile.h"

namespace modemcheck {

// The modem that --simulate puts on COM2: what a newcomer meets on a healthy port. It does not
// understand 300 baud, so the table shows marks in three columns, and it gives up on an answer
// with no caller after a few seconds, so a whole run takes about a minute and a half.
inline ModemProfile demoModemProfile() {
  ModemProfile profile;
  profile.answersAt = {1200, 2400, 9600};
  profile.carrierWaitSeconds = 6;
  return profile;
}

}  // namespace modemcheck
