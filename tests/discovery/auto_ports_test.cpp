/*
 * Checks how serial devices are ordered and handed out to COM1 to COM4. Devices pass through
 * probeCandidates, which drops unusable ones and sorts the rest, then mapPortsAutomatically, which
 * fills the ports the user did not name, and mappingLines, which turns the result into text. The
 * tests feed each stage hand-built devices, so they need no hardware.
 */
#include "discovery/auto_ports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace modemcheck {
namespace {

// Leaves usbModem untouched, so a test that needs a modem sets it itself. An empty byId stands for
// a device without a by-id link.
SerialDevice usbDevice(std::string path, std::string byId) {
  SerialDevice device;
  device.path = std::move(path);
  device.byId = std::move(byId);
  device.driver = "cdc_acm";
  device.usb = true;
  device.usbVendorId = "f00d";
  device.usbProductId = "0001";
  return device;
}

SerialDevice uartPort(std::string path) {
  SerialDevice device;
  device.path = std::move(path);
  device.driver = "serial8250";
  return device;
}

// Comparing paths alone checks both the selection and its order.
std::vector<std::string> pathsOf(const std::vector<SerialDevice>& devices) {
  std::vector<std::string> paths;
  for (const SerialDevice& device : devices) paths.push_back(device.path);
  return paths;
}

TEST(NaturalOrder, CountsNumbersAsNumbers) {
  struct Case {
    const char* left;
    const char* right;
    bool less;
  };
  // Runs of digits compare by value, so 2 comes before 10, but an earlier letter decides first:
  // ttyACM9 precedes ttyQ0. A prefix precedes the longer name. Where values are equal, as in 2 and
  // 02, the form without the leading zero comes first, so different names never tie. Equal names
  // give false, as a sort comparator must.
  const Case cases[] = {
      {"/dev/ttyQ2", "/dev/ttyQ10", true},     {"/dev/ttyQ10", "/dev/ttyQ2", false},
      {"/dev/ttyQ2", "/dev/ttyQ2", false},     {"/dev/ttyACM9", "/dev/ttyQ0", true},
      {"/dev/ttyQ", "/dev/ttyQ0", true},       {"/dev/ttyUSB02", "/dev/ttyUSB2", false},
      {"/dev/ttyUSB2", "/dev/ttyUSB02", true}, {"port1-if00", "port1-if01", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(naturalLess(c.left, c.right), c.less) << c.left << " < " << c.right;
  }
}

TEST(ProbeCandidates, UsbByIdFirstThenUartsNeverConsolesOrPlaceholders) {
  SerialDevice console = uartPort("/dev/ttyQ1");
  console.systemConsole = true;
  SerialDevice placeholder = uartPort("/dev/ttyQ2");
  placeholder.noUart = true;
  SerialDevice usbConsole = usbDevice("/dev/ttyUSB5", "/dev/serial/by-id/usb-A-console");
  usbConsole.systemConsole = true;
  const std::vector<SerialDevice> devices{
      uartPort("/dev/ttyQ10"),
      console,
      usbDevice("/dev/ttyACM0", "/dev/serial/by-id/usb-Zeta-if00"),
      placeholder,
      usbDevice("/dev/ttyACM1", ""),  // udev has not named it (yet)
      uartPort("/dev/ttyQ4"),
      usbDevice("/dev/ttyUSB0", "/dev/serial/by-id/usb-Alpha-if00-port0"),
      usbConsole,
  };
  // USB devices sort by their by-id link, so Alpha on ttyUSB0 precedes Zeta on ttyACM0. The USB
  // device without a link follows them, then the UARTs with 4 before 10. A console is left out
  // even when it is a USB device.
  EXPECT_EQ(pathsOf(probeCandidates(devices)),
            (std::vector<std::string>{"/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyQ4",
                                      "/dev/ttyQ10"}));
}

TEST(ProbeCandidates, UsbModemsComeBeforeAdaptersWhateverTheirNames) {
  SerialDevice modem = usbDevice("/dev/ttyACM0", "/dev/serial/by-id/usb-Zeta-if00");
  modem.usbModem = true;
  SerialDevice unnamedModem = usbDevice("/dev/ttyUSB3", "");
  unnamedModem.driver = "option";
  unnamedModem.usbModem = true;  // udev marks it as a modem
  SerialDevice adapter = usbDevice("/dev/ttyUSB0", "/dev/serial/by-id/usb-Alpha-if00-port0");
  adapter.driver = "ftdi_sio";
  // Listed in roughly the reverse of the expected order, so a result that merely kept the input
  // order would fail. Alpha sorts before Zeta by name, yet the adapter must come after both
  // modems, even the one without a link.
  const std::vector<SerialDevice> devices{uartPort("/dev/ttyQ4"), adapter, unnamedModem, modem};
  EXPECT_EQ(
      pathsOf(probeCandidates(devices)),
      (std::vector<std::string>{"/dev/ttyACM0", "/dev/ttyUSB3", "/dev/ttyUSB0", "/dev/ttyQ4"}));
}

TEST(MapPortsAutomatically, NamedPortsWinAndTheirDevicesAreNotChosenAgain) {
  SerialDevice byPathOnly = uartPort("/dev/ttyQ4");
  byPathOnly.byPath = "/dev/serial/by-path/platform-serial8250-4";
  // Already in order of preference, because the mapping takes candidates from the front. There are
  // five for four ports, so one is left over even when nothing is named.
  const std::vector<SerialDevice> candidates{
      usbDevice("/dev/ttyUSB0", "/dev/serial/by-id/usb-Alpha-if00-port0"),
      usbDevice("/dev/ttyACM0", "/dev/serial/by-id/usb-Zeta-if00"),
      byPathOnly,
      uartPort("/dev/ttyQ10"),
      uartPort("/dev/ttyQ11"),
  };
  struct Case {
    const char* name;
    // An empty string means that the user did not name this port.
    PortTable<std::string> named;
    PortTable<std::string> expected;
  };
  // In the third case only COM2 is open. The by-id link claims ttyACM0, the node claims ttyUSB0
  // and the by-path link claims ttyQ4, so the first free candidate is ttyQ10. Named ports keep the
  // spelling the user gave.
  const Case cases[] = {
      {"nothing named: the first four",
       {},
       {"/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyQ4", "/dev/ttyQ10"}},
      {"a named port keeps its device",
       {"", "/dev/ttyQ11", "", ""},
       {"/dev/ttyUSB0", "/dev/ttyQ11", "/dev/ttyACM0", "/dev/ttyQ4"}},
      {"a device named by node, by-id or by-path link is not chosen twice",
       {"/dev/serial/by-id/usb-Zeta-if00", "", "/dev/ttyUSB0",
        "/dev/serial/by-path/platform-serial8250-4"},
       {"/dev/serial/by-id/usb-Zeta-if00", "/dev/ttyQ10", "/dev/ttyUSB0",
        "/dev/serial/by-path/platform-serial8250-4"}},
      {"a named device that is no candidate takes nothing from the others",
       {"/nonexistent/1", "", "", ""},
       {"/nonexistent/1", "/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyQ4"}},
  };
  for (const Case& c : cases) {
    PortMapping mapping = mapPortsAutomatically(candidates, c.named);
    EXPECT_EQ(mapping.devices, c.expected) << c.name;
    for (ComPort port : allComPorts()) {
      EXPECT_EQ(mapping.named[port], !c.named[port].empty()) << c.name << ", " << portName(port);
      // A detail text belongs to automatically chosen devices only; a named port has none.
      EXPECT_EQ(mapping.details[port].empty(), !c.named[port].empty()) << c.name;
    }
  }
}

TEST(MappingLines, SayWhenNothingCouldBeChosen) {
  PortMapping nothing = mapPortsAutomatically({}, {});
  std::vector<std::string> lines = mappingLines(nothing);
  // One line saying that nothing was found, then one for each of the four ports.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_NE(lines[0].find("found no serial port"), std::string::npos);
  EXPECT_EQ(lines[1], "COM1: unmapped");

  // Every port named: nothing was left to choose, so nothing is missing either.
  PortMapping allNamed = mapPortsAutomatically({}, {"/dev/a", "/dev/b", "/dev/c", "/dev/d"});
  lines = mappingLines(allNamed);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], "COM4: /dev/d (named on the command line)");
}

TEST(MappingLines, ShowDeviceTextsEscaped) {
  SerialDevice hostile = usbDevice("/dev/ttyACM0", "");
  // Printed raw, this escape sequence would clear the user's terminal, so the escape byte must
  // appear as visible text.
  hostile.vendorName = "\x1b[2J";
  std::vector<std::string> lines = mappingLines(mapPortsAutomatically({hostile}, {}));
  EXPECT_EQ(lines[0], "COM1: /dev/ttyACM0 (cdc_acm f00d:0001 \\x1B[2J)");
}

}  // namespace
}  // namespace modemcheck
