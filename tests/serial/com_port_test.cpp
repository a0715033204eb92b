#include "serial/com_port.h"

#include <gtest/gtest.h>

#include <vector>

namespace modemcheck {
namespace {

// A port comes only from 1..4 or from the names COM1..COM4; everything next to them is none.
TEST(ComPortTest, MadeOnlyFromTheFourPortsNumbersAndNames) {
  const struct {
    int number;
    const char* name;
    bool isPort;
  } cases[] = {
      {0, "COM0", false}, {1, "COM1", true},    {4, "COM4", true},
      {5, "COM5", false}, {-1, "COM-1", false}, {10, "COM10", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ComPort> byNumber = ComPort::fromNumber(c.number);
    std::optional<ComPort> byName = portNamed(c.name);
    EXPECT_EQ(byNumber.has_value(), c.isPort);
    EXPECT_EQ(byName, byNumber);
    if (byNumber) {
      EXPECT_EQ(portName(*byNumber), c.name);
    }
  }
  for (const char* notAName : {"", "COM", "com1", "COM1 ", "LPT1", "COMX"}) {
    EXPECT_EQ(portNamed(notAName), std::nullopt) << notAName;
  }
}

// Walking the ports visits each once, in order, and a table keeps one slot per port.
TEST(ComPortTest, TableHasOneSlotPerPortInOrder) {
  std::vector<int> walked;
  PortTable<int> table{};
  for (ComPort port : allComPorts()) {
    walked.push_back(port.number());
    table[port] = port.number() * 10;
  }
  EXPECT_EQ(walked, (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ((std::vector<int>(table.begin(), table.end())), (std::vector<int>{10, 20, 30, 40}));
  EXPECT_EQ(table[ComPort{3}], 30);
}

}  // namespace
}  // namespace modemcheck
