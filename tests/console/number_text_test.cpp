/*
 * Pins the text form of integers: a space or a minus sign first, then the decimal digits without
 * padding, for 16-bit, 32-bit and long arguments up to their extremes.
 */
#include "console/model/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace modemcheck {
namespace {

TEST(NumberText, SignCharacterThenDigits) {
  EXPECT_EQ(numberText(300), " 300");
  EXPECT_EQ(numberText(1200), " 1200");
  EXPECT_EQ(numberText(9600), " 9600");
  EXPECT_EQ(numberText(0), " 0");
  EXPECT_EQ(numberText(1), " 1");
  EXPECT_EQ(numberText(-5), "-5");
  EXPECT_EQ(numberText(10), " 10");
  EXPECT_EQ(numberText(-100), "-100");
}

TEST(NumberText, SixteenBitValuesAreWidenedWithTheirSign) {
  const std::int16_t port = 3;
  const std::int16_t lowest = std::numeric_limits<std::int16_t>::min();
  const std::int16_t highest = std::numeric_limits<std::int16_t>::max();
  EXPECT_EQ(numberText(port), " 3");
  EXPECT_EQ(numberText(lowest), "-32768");
  EXPECT_EQ(numberText(highest), " 32767");
  EXPECT_EQ(numberText(std::int16_t{-5}), numberText(std::int32_t{-5}));
}

TEST(NumberText, ThirtyTwoBitExtremes) {
  EXPECT_EQ(numberText(std::numeric_limits<std::int32_t>::min()), "-2147483648");
  EXPECT_EQ(numberText(std::numeric_limits<std::int32_t>::max()), " 2147483647");
}

TEST(NumberText, WholeRangeOfLongHasNoOverflow) {
  // The text of the lowest long is built from the highest, since negating the lowest would
  // overflow. The highest ends in 7, so max / 10 gives all digits but the last and 7 + 1 gives the
  // final 8, with no carry.
  EXPECT_EQ(numberText(std::numeric_limits<long>::min()),
            "-" + std::to_string(std::numeric_limits<long>::max() / 10) +
                std::to_string(std::numeric_limits<long>::max() % 10 + 1));
}

}  // namespace
}  // namespace modemcheck
