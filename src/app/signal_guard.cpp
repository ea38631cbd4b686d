#include "app/signal_guard.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "base/console.h"

namespace zelmo {
namespace {

// Formatted before the handler needs it: inside the handler only write(2),
// sigaction(2), sigprocmask(2), raise(3) and _exit(2) are used, all
// async-signal-safe.
struct Message {
  std::array<char, 8192> text{};
  std::size_t length = 0;

  void Set(const std::string& line) {
    length = std::min(line.size(), text.size());
    std::copy_n(line.begin(), length, text.begin());
  }
  void Write() const {
    if (write(STDERR_FILENO, text.data(), length) < 0) return;  // nothing to do about it
  }
};

Message warning;
Message stopping;
volatile std::sig_atomic_t stop_signal = 0;  // the first stop request's signal
volatile std::sig_atomic_t protecting = 0;   // the board is being written
volatile std::sig_atomic_t warned = 0;       // ...and a first SIGINT or SIGTERM came

void SetAction(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;  // NOLINT(cppcoreguidelines-pro-type-union-access)
  // One stop request at a time: two must not interleave their messages.
  sigemptyset(&action.sa_mask);
  for (const int blocked : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, blocked);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

// As the signal would have ended the process without a handler; inside
// its handler the signal is blocked, so it is let through first.
[[noreturn]] void EndBy(int signal) {
  SetAction(signal, SIG_DFL);
  sigset_t unblocked;
  sigemptyset(&unblocked);
  sigaddset(&unblocked, signal);
  sigprocmask(SIG_UNBLOCK, &unblocked, nullptr);
  raise(signal);
  // cppcheck-suppress unreachableCode
  _exit(128 + signal);  // should the signal not end the process
}

extern "C" void OnStopRequest(int signal) {
  const int saved = errno;
  const bool first = stop_signal == 0;
  if (first) stop_signal = signal;
  if (protecting == 0) {
    if (!first) EndBy(signal);  // the run did not stop at its next pause
  } else if (signal != SIGHUP) {
    if (warned == 0) {
      warned = 1;
      warning.Write();
    } else {
      stopping.Write();
      EndBy(signal);
    }
  }
  errno = saved;
}

}  // namespace

bool StopRequested() { return stop_signal != 0; }

void IgnoreBrokenPipes() { SetAction(SIGPIPE, SIG_IGN); }

void GuardStops() {
  for (const int signal : {SIGHUP, SIGINT, SIGTERM}) SetAction(signal, OnStopRequest);
}

void ProtectChanges(const std::string& progname, const std::optional<std::string>& save_file) {
  warning.Set(progname +
              ": the board is being written; stopping now can leave it without its firmware. "
              "Interrupt again to stop anyway.\n");
  const std::string stopped = progname + ": stopped before the update was complete; ";
  stopping.Set(save_file ? stopped + "the board as it was is in " + *save_file +
                               ": run the same command again without --save to finish it\n"
                         : stopped + "run the same command again to finish it\n");
  protecting = 1;
}

void EndByStopSignal() {
  std::fflush(stdout);
  EndBy(stop_signal);
}

}  // namespace zelmo
