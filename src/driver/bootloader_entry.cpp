#include <cstdio>

#include "driver/updater.h"

namespace zelmo::driver {

namespace {
constexpr int kResetPauseMs = 100;
}  // namespace

// The running firmware needs time to restart, and a board that is not
// there yet gets asked again: without limit unless a limit was given.
void Updater::EnterBootloader(const HandshakeOptions& options) {
  protocol::Block RXBlock{};
  for (int attempt = 1;; ++attempt) {
    clock_.Sleep(kResetPauseMs);
    Say("Sending Reset Request");
    link_.SendResetRequest();
    CheckLink();
    clock_.Sleep(kResetPauseMs);
    Request(protocol::BuildSyncRequest);
    if (Wait(RXBlock, 1, protocol::kSyncBudget) != 0) break;
    if (attempt == 1 && options.on_first_silence) options.on_first_silence();
    // More attempts would not help: the board never answered in this try.
    if (attempt == options.attempts) {
      Fail(Formatted("No answer from the bootloader after %d attempt%s", attempt,
                     attempt == 1 ? "" : "s"),
           Retry::kNever);
    }
  }
  // Says nothing, as it always has: the byte is named only where the
  // ending is recorded. On a busy channel it is the firmware's last
  // packet, read before the bootloader's answer: another try, after the
  // drain, gets past it.
  if (RXBlock[0] != protocol::kSyncAccepted) {
    std::fflush(console_.out);
    throw RunFailure{Formatted("The bootloader answered the sync with 0x%02x, not 0x%02x",
                               RXBlock[0], protocol::kSyncAccepted),
                     FailedIn::kBoard, Retry::kAlways};
  }
  bootloader_answered_ = true;
}

}  // namespace zelmo::driver
