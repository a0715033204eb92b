#include "discovery/udev_serial_devices.h"

#include <dirent.h>
#include <libudev.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string_view>

#include "process/text_file.h"
#include "serial/port_guard.h"

namespace modemcheck {
namespace {

struct UdevUnref {
  void operator()(udev* context) const { udev_unref(context); }
  void operator()(udev_enumerate* enumeration) const { udev_enumerate_unref(enumeration); }
  void operator()(udev_device* device) const { udev_device_unref(device); }
};
using UdevContext = std::unique_ptr<udev, UdevUnref>;
using UdevEnumeration = std::unique_ptr<udev_enumerate, UdevUnref>;
using UdevDevice = std::unique_ptr<udev_device, UdevUnref>;

std::string text(const char* value) {
  return value == nullptr ? std::string() : value;
}

std::string attribute(udev_device* device, const char* name) {
  return text(udev_device_get_sysattr_value(device, name));
}

std::string property(udev_device* device, const char* name) {
  return text(udev_device_get_property_value(device, name));
}

// The first link under `prefix` in udev's list of the device's links, in name order so that a
// device with several gets the same one every time.
std::string linkUnder(udev_device* device, std::string_view prefix) {
  const std::string links = property(device, "DEVLINKS");
  std::string_view chosen;
  for (std::string_view link : wordsOf(links)) {
    if (link.starts_with(prefix) && (chosen.empty() || link < chosen)) chosen = link;
  }
  return std::string(chosen);
}

// The driver of the hardware behind the port. The serial core's own port devices (the
// serial-base bus) sit between a UART's tty and its hardware and carry the core's drivers, not
// the hardware's, so they are passed over.
std::string hardwareDriver(udev_device* tty) {
  for (udev_device* device = udev_device_get_parent(tty); device != nullptr;
       device = udev_device_get_parent(device)) {
    if (text(udev_device_get_subsystem(device)) == "serial-base") continue;
    const char* driver = udev_device_get_driver(device);
    if (driver != nullptr) return driver;
  }
  return {};
}

// udev's modem rules mark the ttys a modem may sit behind, and the ports of a known modem that
// take AT commands.
bool markedAsModem(udev_device* tty) {
  for (const char* mark : {"ID_MM_CANDIDATE", "ID_MM_PORT_TYPE_AT_PRIMARY",
                           "ID_MM_PORT_TYPE_AT_SECONDARY", "ID_MM_PORT_TYPE_AT_PPP"}) {
    if (property(tty, mark) == "1") return true;
  }
  return false;
}

void describeUsb(udev_device* tty, SerialDevice& found) {
  // Owned by `tty`: the parents live as long as the child.
  udev_device* usb = udev_device_get_parent_with_subsystem_devtype(tty, "usb", "usb_device");
  if (usb == nullptr) return;
  found.usb = true;
  found.usbVendorId = attribute(usb, "idVendor");
  found.usbProductId = attribute(usb, "idProduct");
  found.vendorName = attribute(usb, "manufacturer");
  found.productName = attribute(usb, "product");
  // Devices that carry no names of their own are known by their numbers to the USB database.
  if (found.vendorName.empty()) found.vendorName = property(tty, "ID_VENDOR_FROM_DATABASE");
  if (found.vendorName.empty()) found.vendorName = property(usb, "ID_VENDOR_FROM_DATABASE");
  if (found.productName.empty()) found.productName = property(tty, "ID_MODEL_FROM_DATABASE");
  if (found.productName.empty()) found.productName = property(usb, "ID_MODEL_FROM_DATABASE");
  found.usbModem = found.driver == "cdc_acm" || markedAsModem(tty);
}

// The names in the kernel's list of active consoles ("tty0 ttyS0").
std::vector<std::string> activeConsoles(udev* context) {
  UdevDevice console(udev_device_new_from_subsystem_sysname(context, "tty", "console"));
  std::vector<std::string> names;
  if (!console) return names;
  const std::string list = attribute(console.get(), "active");
  for (std::string_view name : wordsOf(list)) names.emplace_back(name);
  return names;
}

// The sysfs paths of the ttys with hardware behind them. /sys/class/tty names every tty by a link
// into /sys/devices, and the virtual ones (tty0..tty63, ptmx, console: most of the list on every
// machine) point under devices/virtual, so reading the links passes them over without a word to
// udev. Nothing when the directory cannot be read; udev's own list is asked then.
std::optional<std::vector<std::string>> hardwareTtyPaths() {
  constexpr const char* kClass = "/sys/class/tty";
  std::unique_ptr<DIR, int (*)(DIR*)> directory(::opendir(kClass), &::closedir);
  if (!directory) return std::nullopt;
  std::vector<std::string> paths;
  while (const dirent* entry = ::readdir(directory.get())) {
    const std::string path = std::string(kClass) + "/" + entry->d_name;
    char target[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), target, sizeof target - 1);
    if (length <= 0) continue;  // "." and "..", or not a link
    if (std::string_view(target, static_cast<std::size_t>(length)).find("/devices/virtual/") !=
        std::string_view::npos) {
      continue;
    }
    paths.push_back(path);
  }
  return paths;
}

// Every tty udev knows, by its sysfs path; the virtual ones are passed over later.
std::vector<std::string> udevTtyPaths(udev* context) {
  UdevEnumeration enumeration(udev_enumerate_new(context));
  if (!enumeration || udev_enumerate_add_match_subsystem(enumeration.get(), "tty") < 0 ||
      udev_enumerate_scan_devices(enumeration.get()) < 0) {
    throw DiscoveryError("cannot enumerate the tty devices through udev");
  }
  std::vector<std::string> paths;
  udev_list_entry* entry = nullptr;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
    paths.emplace_back(udev_list_entry_get_name(entry));
  }
  return paths;
}

}  // namespace

std::vector<SerialDevice> findSerialDevices(const ConsoleSources& consoles) {
  PortGuard guard({.lockDirectories = {}, .consoles = consoles});
  return findSerialDevices(guard);
}

std::vector<SerialDevice> findSerialDevices(PortGuard& guard) {
  UdevContext context(udev_new());
  if (!context) throw DiscoveryError("cannot reach udev");
  std::optional<std::vector<std::string>> fromSysfs = hardwareTtyPaths();
  const std::vector<std::string> paths =
      fromSysfs ? std::move(*fromSysfs) : udevTtyPaths(context.get());
  const std::vector<std::string> active = activeConsoles(context.get());

  std::vector<SerialDevice> devices;
  for (const std::string& syspath : paths) {
    if (syspath.find("/devices/virtual/") != std::string::npos) continue;
    UdevDevice tty(udev_device_new_from_syspath(context.get(), syspath.c_str()));
    if (!tty) continue;  // gone since the scan
    const char* node = udev_device_get_devnode(tty.get());
    // A tty without a parent device is virtual: a console, a pseudo-terminal multiplexer.
    if (node == nullptr || udev_device_get_parent(tty.get()) == nullptr) continue;

    SerialDevice found;
    found.path = node;
    found.byId = linkUnder(tty.get(), "/dev/serial/by-id/");
    found.byPath = linkUnder(tty.get(), "/dev/serial/by-path/");
    found.driver = hardwareDriver(tty.get());
    describeUsb(tty.get(), found);
    // The serial core gives every port it drives a UART type; 0 is a port with no UART behind.
    found.noUart = attribute(tty.get(), "type") == "0";
    const std::string name = text(udev_device_get_sysname(tty.get()));
    found.systemConsole = std::find(active.begin(), active.end(), name) != active.end() ||
                          guard.isSystemConsole(found.path);
    devices.push_back(std::move(found));
  }
  std::sort(devices.begin(), devices.end(),
            [](const SerialDevice& left, const SerialDevice& right) {
              return naturalLess(left.path, right.path);
            });
  return devices;
}

}  // namespace modemcheck
