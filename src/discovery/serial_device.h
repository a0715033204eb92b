#pragma once

// discovery/: the serial devices of this machine as udev knows them, found without opening any
// (this file), the lines of the device list, and the choice of COM1..COM4 among them. May
// include serial/ for what the system says about a device's use; never console/ or app/.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace modemcheck {

// One serial device as udev describes it. Plain data, so a report can carry it as it is.
struct SerialDevice {
  std::string path;    // the device node: /dev/ttyACM0
  std::string byId;    // its /dev/serial/by-id link, where udev made one
  std::string byPath;  // its /dev/serial/by-path link, where udev made one
  std::string driver;  // the kernel driver behind the port: cdc_acm, ftdi_sio, serial8250
  bool usb = false;
  std::string usbVendorId;   // four hex digits, USB devices only
  std::string usbProductId;  // four hex digits, USB devices only
  std::string vendorName;    // the maker's name as the device or the USB database gives it
  std::string productName;
  // A USB modem rather than a generic adapter: its driver is the modem class's (cdc_acm) or udev
  // marks it as a modem. Probed before the adapters.
  bool usbModem = false;
  bool systemConsole = false;  // the kernel writes its console there: never probed
  bool noUart = false;         // a placeholder port with no UART behind it: never probed
  std::string inUse;  // what stands against its use, in words, escaped ("in use by pid 42 (pppd);
                      // left untouched"); empty when nothing known does
  std::string useState;  // the same as an identifier ("in-use", "stale-lock"); empty with inUse
  std::optional<pid_t> holderPid;  // the process that holds it, where the system tells
  std::string holderCommand;       // that process's command name, where the system tells
};

// The name that stays the same from boot to boot: the by-id link, else the by-path link, else
// the node itself.
const std::string& stableName(const SerialDevice& device);

// Device paths in the order people count them: ttyS2 before ttyS10.
bool naturalLess(const std::string& left, const std::string& right);

}  // namespace modemcheck
