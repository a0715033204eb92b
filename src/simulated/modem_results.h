#pragma once

#include <string>
#include <string_view>

#include "simulated/modem_settings.h"

namespace modemcheck {

// The Hayes result codes this modem can give; the value is the numeric form.
enum class ResultCode {
  Ok = 0,
  Connect = 1,
  Ring = 2,
  NoCarrier = 3,
  Error = 4,
  NoDialTone = 6,
  Busy = 7
};

// The bytes that report `code` in the current result mode: "\r\nOK\r\n" verbal, "0\r" numeric,
// nothing when results are off (Q1).
std::string resultText(ResultCode code, const ModemSettings& settings);

// An information line (I0, Sn?). Q1 does not silence it, as on real modems.
std::string infoText(std::string_view text, const ModemSettings& settings);

}  // namespace modemcheck
