/*
 * Names the USB device that a serial port lies under. The port is resolved through its links to a
 * tty name, and the sysfs path of that tty is walked upwards until a folder holds idVendor.
 */
#include "hints/usb_device.h"

#include <filesystem>

namespace zelmo::hints {
namespace {

namespace fs = std::filesystem;

// Device names and sysfs entries are links, some of them to links.
constexpr int kMostLinks = 16;

fs::path Resolved(fs::path path, const SystemFacts& system) {
  // The hop limit ends a loop of links; a relative target is taken from the link's own folder.
  for (int hop = 0; hop < kMostLinks; ++hop) {
    const std::string target = system.LinkTarget(path.string());
    if (target.empty()) break;
    path = (path.parent_path() / target).lexically_normal();
  }
  return path;
}

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(" \t\r\n") + 1);
  return text;
}

}  // namespace

std::optional<std::string> UsbDeviceOf(const std::string& port, const SystemFacts& system) {
  const std::string tty = Resolved(port, system).filename().string();
  const fs::path top = "/sys/devices";
  for (fs::path at = Resolved(fs::path("/sys/class/tty") / tty, system);
       at.string().starts_with(top.string() + "/"); at = at.parent_path()) {
    const std::string vendor = Trimmed(system.Text((at / "idVendor").string()));
    if (vendor.empty()) continue;
    std::string device = vendor + ":";
    device += Trimmed(system.Text((at / "idProduct").string()));
    const std::string serial = Trimmed(system.Text((at / "serial").string()));
    // For example, idVendor "abcd", idProduct "1234", no serial and folder "1-1.2" give "abcd:1234
    // at 1-1.2".
    device += serial.empty() ? " at " : " serial ";
    device += serial.empty() ? at.filename().string() : serial;
    return device;
  }
  return std::nullopt;
}

}  // namespace zelmo::hints
