#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "console/model/fatal_error.h"

namespace modemcheck {

// The program's texts: byte strings of at most 32767 characters. Impossible arguments end the
// run through the fatal-error report (error 5), as do numbers out of range (error 6).

inline constexpr std::size_t kMaxTextLength = 32767;

std::string charText(int code, CallSite where = CallSite::current());
int firstCode(std::string_view text, CallSite where = CallSite::current());
// 1-based position of the first occurrence of `pattern`; 0 when it does not occur.
std::size_t textPosition(std::string_view text, std::string_view pattern);
std::string leftPart(std::string_view text, long count, CallSite where = CallSite::current());
std::string joinText(std::string_view first, std::string_view second,
                     CallSite where = CallSite::current());

// The whole number at the start of `text`: leading blanks, one sign, then digits up to the first
// non-digit; 0 when there are none.
double textValue(std::string_view text, CallSite where = CallSite::current());

}  // namespace modemcheck
