#include <cstdint>
#include <cstdio>
#include <string>

#include "driver/updater.h"

namespace zelmo::driver {
namespace {

// A try after the first meets a board that has answered before: one that
// stays silent now will not answer a fourth time either.
constexpr int kLaterTryAttempts = 3;
// A USB adapter that resets comes back under its name within seconds.
constexpr int kComeBackMs = 10000;
constexpr int kReopenPauseMs = 100;

}  // namespace

// Every phase compares before it changes, so a try after a passing fault
// writes only what still differs, and its verification proves the result.
int Updater::Run(const RunPlan& plan) {
  plan_ = &plan;
  for (int number = 1;; ++number) {
    try {
      return Try();
    } catch (const RunFailure& failure) {
      if (!MayRetry(failure, number)) {
        LeaveRunning();
        throw;
      }
      Display().Print("Trying again (%d of %d)\n", number, plan.retries);
      std::fflush(console_.out);
      if (link_.Lost()) Reconnect();
      link_.DropWaitingInput(clock_, [this](int error) { SayReadError(error); });
    }
  }
}

// Only a board whose bootloader has answered once can have met a passing
// fault, unless the fault says so itself; and a run that was asked to
// stop must not be started on again.
bool Updater::MayRetry(const RunFailure& failure, int number) const {
  const bool stopping = plan_->stop_requested && plan_->stop_requested();
  const bool passing = failure.retry == Retry::kAlways ||
                       (failure.retry == Retry::kOnceAnswered && bootloader_answered_);
  return passing && number <= plan_->retries && !stopping;
}

// The port opened again by its name must lead to the board the run began
// with. A stop asked for while waiting ends the run at once: no new try
// begins.
void Updater::Reconnect() {
  const std::string name = link_.Name();
  Display().Print("Waiting for %s to come back\n", name.c_str());
  const std::int64_t started = clock_.NowMs();
  for (link::Reopened reopened; (reopened = link_.Reopen()) != link::Reopened::kBack;) {
    if (reopened == link::Reopened::kAnotherDevice) AnotherBoard();
    if (clock_.NowMs() - started >= kComeBackMs) {
      Display().Print("%s did not come back\n", name.c_str());
      std::fflush(console_.out);
      throw RunFailure{name + " did not come back", FailedIn::kBoard};
    }
    StopIfAsked();
    clock_.Sleep(kReopenPauseMs);
  }
}

// Nothing reaches a board the run did not begin with, not even the run
// request: its firmware was never looked at.
void Updater::AnotherBoard() {
  entry_holds_code_ = false;
  Fail(link_.Name() + " came back with another board", Retry::kNever);
}

// The first try asks as the run was told to and names who else holds
// the port; a later one ends by itself.
HandshakeOptions Updater::HandshakeOfThisTry() const {
  HandshakeOptions options = plan_->handshake;
  if (tally_.tries == 1) return options;
  options.on_first_silence = nullptr;
  if (options.attempts == 0) options.attempts = kLaterTryAttempts;
  return options;
}

// A check ends the run by itself; a backup comes before any change, and
// its reads are the phases' first reads: nothing has changed in between.
int Updater::Try() {
  try_ = std::make_unique<TryState>(console_, clock_, tally_.wrote);
  ++tally_.tries;
  EnterBootloader(HandshakeOfThisTry());
  if (plan_->check) return CheckBoard();
  if (plan_->backup != nullptr && !plan_->backup->Saved()) SaveBoard(*plan_->backup);
  UpdateEEPROM();
  return UpdateCode();
}

// The protection of a board half written starts with the request itself;
// a stop asked for before it is honoured first.
void Updater::Changing() {
  tally_.board_code.reset();  // no longer what the board holds
  if (tally_.wrote) return;
  HonourStop();
  tally_.wrote = true;
  if (plan_->before_change) plan_->before_change();
}

void Updater::StartFirmware(const char* text) {
  Say(text);
  Request(protocol::BuildRun);
  tally_.started = true;
}

// A run that ends having changed nothing, by a failure or a stop, leaves a
// board whose whole firmware it found as it found it: running. Before, a
// failure that changed nothing took a working TNC off the air.
void Updater::LeaveRunning() {
  if (tally_.wrote || tally_.started || !entry_holds_code_ || link_.Lost()) return;
  try {
    StartFirmware("Nothing on the board was changed: starting its firmware");
  } catch (const RunFailure&) {  // the ending stays the one that was met
  }
}

// Until the board begins to change a stop that was asked for ends the run
// at its next pause; a board being written is finished first (the signal
// guard lets a second request stop it anyway).
void Updater::HonourStop() {
  if (!tally_.wrote) StopIfAsked();
}

// A stop that was asked for ends the run here, leaving a board that
// nothing changed running.
void Updater::StopIfAsked() {
  if (plan_ == nullptr || !plan_->stop_requested || !plan_->stop_requested()) return;
  LeaveRunning();
  std::fflush(console_.out);
  if (plan_->stop_now) plan_->stop_now();
  throw RunFailure{"Stopped before the board was changed", FailedIn::kBoard};
}

}  // namespace zelmo::driver
