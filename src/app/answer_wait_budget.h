#pragma once

// How long the parts of a check take at the interactive pace, so that a bounded run (--check,
// --timeout) can fit the carrier test's wait for NO CARRIER inside its bound with time to spare,
// whether the modem passes the test or fails it.

namespace modemcheck {

// The time a bounded run keeps in hand at its end, inside the bound.
inline constexpr double kBoundSpare = 3.0;

// The answer wait (S7, in seconds, 1..10) for a bounded run of `boundSeconds` that sets none of
// its own: the longest, up to 10, with which the whole check of one named port (without the
// identification) ends kBoundSpare before the bound, the carrier test passing or failing.
int answerWaitWithin(double boundSeconds);

// The longest the carrier test may wait for NO CARRIER, from the moment it sends ATA, when
// `secondsLeft` remain of the bound: what is left once the rest of the run is counted (the
// test's hang-up and settling, the DTR test, the identification when `identify`, the line test
// when `lineTest`) and kBoundSpare kept. May be 0 or less: there is no time left to wait.
double carrierWaitWithin(double secondsLeft, bool identify, bool lineTest);

}  // namespace modemcheck
