#pragma once

namespace zelmo {

// A program started with standard input, output or error closed (as some
// supervisors and cron wrappers start it) would open the port or a file it
// writes on descriptor 0, 1 or 2, and its messages would reach the board
// or the report. Each that is closed is opened on /dev/null, before
// anything else is opened.
void OpenClosedStandardDescriptors();

}  // namespace zelmo
