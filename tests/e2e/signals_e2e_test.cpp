// A hang-up, a stray interrupt or a closed pipe while the board is being
// written: the real program against the simulated board, in real time.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "board_process.h"
#include "image/hex_writer.h"
#include "process.h"
#include "temp_file.h"
#include "temp_folder.h"

namespace zelmo::testing {
namespace {

const std::string kExample = ZELMO_EXAMPLE_HEX;
const std::string kWarning =
    "zelmo_flash: the board is being written; stopping now can leave it without its firmware. "
    "Interrupt again to stop anyway.\n";
const std::string kStopped =
    "zelmo_flash: stopped before the update was complete; run the same command again to finish "
    "it\n";
std::string StoppedSaved(const std::string& saved) {
  return "zelmo_flash: stopped before the update was complete; the board as it was is in " + saved +
         ": run the same command again without --save to finish it\n";
}

struct SignalCase {
  const char* name;
  const char* cue;           // sent when stdout shows this
  std::vector<int> signals;  // 300 ms apart
  bool close_stdout;         // the pipe's reader goes away instead
  int ended_by;              // the signal that ends the run; 0: it ends by itself
  std::string err;           // after kWarning, with --save
  bool programmed = false;   // the board holds the file already, else it is blank
  bool save = false;         // the run keeps a backup with --save
  bool started = false;      // the board runs its firmware at the end
};

// gtest names the case, not its bytes.
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

// At the cue, the signals go out one by one, or the reader goes away.
ProcessOptions Interrupting(const SignalCase& c, std::vector<std::string> environment = {}) {
  return {.environment = std::move(environment),
          .timeout_seconds = 170,
          .cue = c.cue,
          .at_cue = [&c](int pid) {
            for (const int signal : c.signals) {
              kill(pid, signal);
              std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            return c.close_stdout;
          }};
}

class SignalsEndToEnd : public ::testing::TestWithParam<SignalCase> {};

// A blank board: the EEPROM is written first, so by "Erasing..." the board
// has been changing for a while (a cue printed just before the first
// changing request would race with it). A board that holds the file
// changes at no time.
TEST_P(SignalsEndToEnd, TheUpdateEndsWellOrSaysHowToFinishIt) {
  const SignalCase& c = GetParam();
  Board board(c.programmed ? std::vector<std::string>{"--hex", kExample}
                           : std::vector<std::string>{});
  const TempFile report("old\n");
  TempFolder folder;
  std::vector<std::string> args = {ZELMO_FLASH_BINARY, "--report", report.Path()};
  if (c.save) args.insert(args.end(), {"--save", folder.File("saved.hex")});
  args.insert(args.end(), {board.Port(), "0", kExample});
  const ProcessResult run = RunProcess(Wrapped(args), Interrupting(c));
  const std::string reported = FileContent(report.Path());
  // Complete after a survived stop; that of a run in progress after a
  // stop, never an earlier run's.
  if (c.ended_by != 0) {
    EXPECT_NE(reported.find(R"(,"status":null,"outcome":"running","message":null,"tries":)"),
              std::string::npos)
        << reported;
  } else {
    EXPECT_NE(reported.find(R"("outcome":"updated","message":null,"tries":1,)"
                            R"("eeprom_bytes_written":5,"blocks_written":3,)"),
              std::string::npos)
        << reported;
    EXPECT_TRUE(reported.ends_with("}\n"));
  }
  const std::vector<std::string> frames = board.Frames();
  EXPECT_EQ(run.err, c.save ? kWarning + StoppedSaved(folder.File("saved.hex")) : c.err);
  EXPECT_EQ(run.signal, c.ended_by);
  EXPECT_EQ(!frames.empty() && frames.back() == "08", c.ended_by == 0 || c.started);
  if (c.ended_by == 0) {
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_TRUE(c.close_stdout || run.out.ends_with("Verified OK\n")) << run.out;
  }
  const bool changed = std::any_of(frames.begin(), frames.end(), [](const std::string& f) {
    return f.starts_with("20 ") || f == "04";
  });
  EXPECT_EQ(changed, std::string(c.cue) == "Erasing...") << c.name;
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Cases, SignalsEndToEnd,
    ::testing::Values(
        SignalCase{"HangUp", "Erasing...", {SIGHUP}, false, 0, ""},
        SignalCase{"OneInterrupt", "Erasing...", {SIGINT}, false, 0, kWarning},
        SignalCase{"TwoInterrupts", "Erasing...", {SIGINT, SIGINT}, false, SIGINT, kWarning + kStopped},
        SignalCase{"TwoTerminations", "Erasing...", {SIGTERM, SIGTERM}, false, SIGTERM,
                   kWarning + kStopped},
        SignalCase{"ReaderOfThePipeGone", "Erasing...", {}, true, 0, ""},
        SignalCase{"InterruptBeforeAnyChange", "Sending Reset Request", {SIGINT}, false, SIGINT, ""},
        // The entry block read holds code: the TNC goes back on the air.
        SignalCase{"TerminationWhileReadingAWholeFirmware", "0240\r", {SIGTERM}, false, SIGTERM, "",
                   true, false, true},
        SignalCase{"TwoInterruptsWithABackup", "Erasing...", {SIGINT, SIGINT}, false, SIGINT, "",
                   false, true}),
    [](const ::testing::TestParamInfo<SignalCase>& param) {
      return std::string(param.param.name);
    });
// clang-format on

// Over I2C at the i2c-dev seam: new settings and code for a blank board;
// the board has been changing since the first EEPROM write, and the two
// interrupts come while the EEPROM is verified.
TEST(SignalsEndToEndI2C, TwoInterruptsWhileTheBoardIsWritten) {
  auto image = std::make_unique<image::WordImage>();
  image->fill(0x0055);
  const TempFile hex(image::FormatHexFile(*image));
  const SignalCase c{"", "Verifying EEPROM", {SIGINT, SIGINT}, false, SIGINT, kWarning + kStopped};
  const ProcessResult run = RunProcess(Wrapped({ZELMO_FLASH_BINARY, "7", "0x20", hex.Path()}),
                                       Interrupting(c, OnI2CBus({})));
  EXPECT_EQ(run.signal, SIGINT);
  EXPECT_EQ(run.err, kWarning + kStopped);
  EXPECT_EQ(run.out.find("Erasing"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace zelmo::testing
