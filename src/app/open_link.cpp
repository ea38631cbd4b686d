/*
 * Opens the device the command line names and turns each way it can fail into printed text, hints
 * about this computer and a thrown RunFailure. An I2C bus is opened with its slave selected, and
 * its other users are then named. A serial port is opened, locked and identified, and it comes
 * with a callback that names other holders, and the kernel console, when the port first stays
 * silent. The result is an OpenedLink that owns the link.
 */
#include "app/open_link.h"

#include <cerrno>
#include <cstdio>

#include "base/run_failure.h"
#include "hints/kernel_console.h"
#include "hints/port_holders.h"
#include "hints/usb_device.h"
#include "link/port_lock.h"

namespace zelmo {
namespace {

// What to do about a device that would not open, from this computer's
// facts.
void Hint(hints::FailedOpen failed, int error, const Console& console) {
  // The caller's description lacks the error number; only the failed open supplies it.
  failed.error = error;
  hints::PrintHints(hints::OpenFailureHints(failed, hints::LiveSystem{}), console);
}

void LockPort(int fd, const std::string& path, const std::string& progname,
              const Console& console) {
  if (link::TakeLock(fd)) return;
  // Standard output is flushed first, so its earlier text appears before the refusal on standard
  // error.
  std::fflush(console.out);
  const std::string refusal = progname + ": " + path + " is in use by another program";
  std::fprintf(console.err, "%s\n", refusal.c_str());
  hints::NameHolders(fd, progname, path + " is open in", "", console);
  throw RunFailure{refusal};
}

// The bus opened and the slave selected, silently; fails after its text
// (and the hint's, for a bus that does not open). A bus cannot be locked:
// its other users are named at once.
std::unique_ptr<link::Link> OpenI2CLink(const CommandLine& line, const std::string& progname,
                                        const Console& console) {
  const std::string path = I2CPath(line);
  const link::BusOpening opened = link::OpenI2CBus(path.c_str(), line.address);
  if (opened.failed == link::BusOpening::Step::kOpen) {
    const std::string failure = progname + ": Cannot find i2c bus " + path;
    std::fprintf(console.err, "%s\n", failure.c_str());
    // Only a bus that did not open gets hints; a failed slave selection gets just its message.
    Hint({hints::DeviceKind::kI2CBus, path, 0, progname, line.hex_file}, opened.error, console);
    throw RunFailure{failure};
  }
  if (opened.failed == link::BusOpening::Step::kSelect) {
    FailSaying(FailedIn::kHost, console.err, "%s: Cannot open i2c device %x\n", progname.c_str(),
               static_cast<unsigned>(line.address));
  }
  std::fflush(console.out);
  hints::NameHolders(opened.fd, progname, path + " is also open in",
                     "; if it talks to this board, the update fails: stop it first", console);
  return std::make_unique<link::I2CLink>(opened.fd, path);
}

}  // namespace

std::unique_ptr<link::SerialLink> OpenSerialPort(const std::string& path, int speed,
                                                 const Console& console,
                                                 const std::optional<hints::FailedOpen>& hint) {
  using Step = link::PortOpening::Step;
  std::fprintf(console.out, "\nUsing Serial port %s\n", path.c_str());
  const link::PortOpening opened = link::OpenCOMPort(path.c_str(), speed);
  // On success nothing is printed beyond the Using line.
  if (opened.failed == Step::kNone) return std::make_unique<link::SerialLink>(opened, path);
  if (opened.failed == Step::kOpen) std::fprintf(console.out, "Device %s\n", path.c_str());
  std::fflush(console.out);
  if (opened.failed == Step::kSpeed) {
    FailSaying(FailedIn::kHost, console.err, "tty_speed: invalid speed %d\n", speed);
  }
  // The failed step's error is put back into errno before PrintSystemError builds the text from
  // the label.
  errno = opened.error;
  const std::string failure =
      PrintSystemError(console, opened.failed == Step::kOpen            ? "Com Open Failed"
                                : opened.failed == Step::kGetAttributes ? "tty_speed: tcgetattr"
                                                                        : "tty_speed: tcsetattr");
  // Hints follow only a failed open, and only when the caller described the device.
  if (opened.failed == Step::kOpen && hint) Hint(*hint, opened.error, console);
  throw RunFailure{failure};
}

OpenedLink OpenLink(const CommandLine& line, const std::string& progname, const Console& console) {
  // An I2C link gets no first-silence callback.
  if (line.i2c != 0) return {OpenI2CLink(line, progname, console), {}};
  std::string path = SerialPath(line);
  auto port = OpenSerialPort(
      path, link::kSerialBaud, console,
      hints::FailedOpen{hints::DeviceKind::kSerialPort, path, 0, progname, line.hex_file});
  LockPort(port->Descriptor(), path, progname, console);
  // The USB identity is handed over as a callback instead of being looked up here.
  port->Identify([path] { return hints::UsbDeviceOf(path, hints::LiveSystem{}); });
  // The descriptor of the moment: after a reopen the port has a new one.
  const link::SerialLink* serial = port.get();
  return {std::move(port), [serial, path = std::move(path), progname, console] {
            hints::NameHolders(serial->Descriptor(), progname,
                               "no answer yet; " + path + " is also open in", "", console);
            hints::HintKernelConsole(serial->Descriptor(), path, progname, console);
          }};
}

}  // namespace zelmo
