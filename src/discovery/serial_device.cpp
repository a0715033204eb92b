/*
 * Gives a device its lasting name and orders device paths by the numbers in them. naturalLess
 * walks both strings together, comparing runs of digits as numbers and other characters one by
 * one. findSerialDevices sorts with it, so it must stay a strict ordering.
 */
#include "discovery/serial_device.h"

#include <cctype>

namespace modemcheck {

const std::string& stableName(const SerialDevice& device) {
  // The result refers into `device` and is valid only as long as that is.
  if (!device.byId.empty()) return device.byId;
  if (!device.byPath.empty()) return device.byPath;
  return device.path;
}

bool naturalLess(const std::string& left, const std::string& right) {
  auto isDigit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < left.size() && j < right.size()) {
    if (isDigit(left[i]) && isDigit(right[j])) {
      std::size_t endLeft = i;
      std::size_t endRight = j;
      while (endLeft < left.size() && isDigit(left[endLeft])) ++endLeft;
      while (endRight < right.size() && isDigit(right[endRight])) ++endRight;
      // Equal numbers may differ in leading zeros; the shorter run of digits counts as smaller.
      std::size_t startLeft = i;
      std::size_t startRight = j;
      while (startLeft + 1 < endLeft && left[startLeft] == '0') ++startLeft;
      while (startRight + 1 < endRight && right[startRight] == '0') ++startRight;
      std::size_t lengthLeft = endLeft - startLeft;
      std::size_t lengthRight = endRight - startRight;
      // Without leading zeros the longer number is the larger, so 2 sorts before 10 and no
      // conversion can overflow.
      if (lengthLeft != lengthRight) return lengthLeft < lengthRight;
      int order = left.compare(startLeft, lengthLeft, right, startRight, lengthRight);
      if (order != 0) return order < 0;
      if (endLeft - i != endRight - j) return endLeft - i < endRight - j;
      i = endLeft;
      j = endRight;
      continue;
    }
    if (left[i] != right[j]) return left[i] < right[j];
    ++i;
    ++j;
  }
  // A string that is a prefix of the other comes first; equal strings give false.
  return left.size() - i < right.size() - j;
}

}  // namespace modemcheck
