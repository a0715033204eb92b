/*
 * Checks the JSON text that deviceListJson builds from a device list and a port mapping. Most
 * checks parse the text again and compare values, so layout and key order do not matter. Devices
 * must appear in input order, and the mapping becomes one entry per COM port, with null where
 * there is nothing to tell.
 */
#include "discovery/device_list_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace modemcheck {
namespace {

using nlohmann::json;

SerialDevice modem() {
  SerialDevice device;
  device.path = "/dev/ttyACM0";
  device.byId = "/dev/serial/by-id/usb-Zeta-if00";
  device.driver = "cdc_acm";
  device.usb = true;
  device.usbModem = true;
  device.usbVendorId = "f00d";
  device.usbProductId = "a001";
  return device;
}

TEST(DeviceListJson, EachKindOfDeviceWithItsMarks) {
  SerialDevice adapter = modem();
  adapter.path = "/dev/ttyUSB0";
  // Without a by-id link the stable name falls back to the by-path link, and without either to the
  // device node, as for the two plain ports below.
  adapter.byId.clear();
  adapter.byPath = "/dev/serial/by-path/pci-0-usb-0:3:1.0-port0";
  adapter.usbModem = false;
  SerialDevice console;
  console.path = "/dev/ttyS1";
  console.systemConsole = true;
  SerialDevice placeholder;
  placeholder.path = "/dev/ttyS2";
  placeholder.noUart = true;
  // Being in use does not stop a device from being a candidate: this one is still expected with
  // auto_candidate true.
  SerialDevice held = modem();
  held.path = "/dev/ttyACM1";
  held.inUse = "in use by pid 4242 (pppd); left untouched";
  held.useState = "in-use";
  held.holderPid = 4242;
  held.holderCommand = "pppd";

  const std::vector<SerialDevice> devices{modem(), adapter, console, placeholder, held};
  const json document = json::parse(deviceListJson(devices, {}));
  const json& list = document.at("devices");
  // The loop below indexes the list by position, so a wrong size has to end the test here.
  ASSERT_EQ(list.size(), devices.size());

  struct Case {
    const char* device;
    const char* stableName;
    const char* kind;
    bool candidate;
  };
  const Case cases[] = {
      {"/dev/ttyACM0", "/dev/serial/by-id/usb-Zeta-if00", "usb-modem", true},
      {"/dev/ttyUSB0", "/dev/serial/by-path/pci-0-usb-0:3:1.0-port0", "usb-adapter", true},
      {"/dev/ttyS1", "/dev/ttyS1", "serial-port", false},
      {"/dev/ttyS2", "/dev/ttyS2", "serial-port", false},
      {"/dev/ttyACM1", "/dev/serial/by-id/usb-Zeta-if00", "usb-modem", true},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].device);
    EXPECT_EQ(list[i].at("device"), cases[i].device);
    EXPECT_EQ(list[i].at("stable_name"), cases[i].stableName);
    EXPECT_EQ(list[i].at("kind"), cases[i].kind);
    EXPECT_EQ(list[i].at("auto_candidate"), cases[i].candidate);
  }
  // The key must be present with a null value; at() throws if it is missing.
  EXPECT_TRUE(list[1].at("by_id").is_null());
  EXPECT_TRUE(list[2].at("usb").is_null());
  EXPECT_EQ(list[2].at("system_console"), true);
  EXPECT_EQ(list[3].at("no_uart"), true);
  EXPECT_TRUE(list[0].at("in_use").is_null());
  // Compares the whole object, so an extra key fails as well.
  EXPECT_EQ(list[4].at("in_use"), (json{{"state", "in-use"},
                                        {"reason", "in use by pid 4242 (pppd); left untouched"},
                                        {"holder_pid", 4242},
                                        {"holder_command", "pppd"}}));
}

TEST(DeviceListJson, NamesAreKeptAsTheDeviceGivesThemEvenWhenNotUtf8) {
  SerialDevice hostile = modem();
  hostile.vendorName = "\x1b]0;Evil\x07";
  hostile.productName = "Modem\n\xff";  // a byte that is no UTF-8
  const std::string text = deviceListJson({hostile}, {});
  // Control bytes must be escaped in the text itself, yet parsing has to give the original name
  // back, which the vendor check below confirms.
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << "a control byte reached the output";
  const json usb = json::parse(text).at("devices")[0].at("usb");
  EXPECT_EQ(usb.at("vendor"), "\x1b]0;Evil\x07");
  // The line feed survives, while the invalid byte becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(usb.at("product"), "Modem\n\xEF\xBF\xBD");
}

TEST(DeviceListJson, TheAutomaticChoiceNamesEveryPort) {
  // COM1 is chosen automatically, COM2 is named by the user, and COM3 and COM4 stay empty, which
  // covers the three values of chosen_by.
  PortMapping mapping;
  mapping.devices[ComPort(1)] = "/dev/ttyACM0";
  mapping.details[ComPort(1)] = "cdc_acm f00d:a001";
  mapping.devices[ComPort(2)] = "/dev/ttyS4";
  mapping.named[ComPort(2)] = true;
  const json ports = json::parse(deviceListJson({}, mapping)).at("ports_auto");
  EXPECT_EQ(ports, json::parse(R"([
    {"port": "COM1", "device": "/dev/ttyACM0", "chosen_by": "auto", "detail": "cdc_acm f00d:a001"},
    {"port": "COM2", "device": "/dev/ttyS4", "chosen_by": "option", "detail": null},
    {"port": "COM3", "device": null, "chosen_by": "none", "detail": null},
    {"port": "COM4", "device": null, "chosen_by": "none", "detail": null}])"));
}

}  // namespace
}  // namespace modemcheck
