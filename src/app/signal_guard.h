#pragma once

#include <optional>
#include <string>

namespace zelmo {

// A message that cannot be written (the reader of a pipe went away) must
// not end the run: SIGPIPE is ignored from the start.
void IgnoreBrokenPipes();

// From the moment the update begins, SIGINT, SIGTERM and SIGHUP are noted
// rather than obeyed at once: until the board begins to change the run
// ends by the signal at its next pause, having left a board it did not
// change running (StopRequested, EndByStopSignal). A second request does
// not wait for that.
void GuardStops();

// From the first request that changes the board to the end of the run, a
// stop would leave the board without its firmware: SIGHUP is noted only, and
// the first SIGINT or SIGTERM only warns, on stderr. A second one ends the
// run by that signal, after saying how to finish the update: with a backup
// in save_file, that it holds the board as it was and how to finish
// without replacing it.
void ProtectChanges(const std::string& progname, const std::optional<std::string>& save_file);

// Whether a SIGINT, SIGTERM or SIGHUP came since GuardStops.
bool StopRequested();

// Ends the process by the signal that StopRequested saw, as that signal
// would have ended it.
[[noreturn]] void EndByStopSignal();

}  // namespace zelmo
