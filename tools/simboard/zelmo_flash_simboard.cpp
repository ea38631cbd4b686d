// zelmo_flash_simboard: a simulated TNC board on a pseudo-terminal, so that
// zelmo_flash can be run, tested and measured without hardware.

#include <getopt.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/run_failure.h"
#include "image/hex_reader.h"
#include "link/wire_log.h"
#include "tools/simboard/board_model.h"
#include "tools/simboard/pty_server.h"

namespace {

// Set only by RequestStop and read by PtyServer::Serve through a volatile reference, so a signal
// ends the serving loop and lets Serve close the trace and report a replay's status.
volatile std::sig_atomic_t stop_requested = 0;

// Only sets the flag, since little else is defined inside a signal handler; main installs it for
// SIGTERM, SIGINT and SIGHUP.
extern "C" void RequestStop(int /*signal*/) { stop_requested = 1; }

// Goes to stderr after a bad command line (status 2) and to stdout for --help (status 0).
constexpr const char* kUsage =
    "usage: zelmo_flash_simboard [options]\n"
    "Serves a simulated board on a pseudo-terminal and prints the path to flash.\n"
    "  --hex FILE               start with the flash and EEPROM content of FILE\n"
    "  --trace FILE             write every frame received to FILE, one per line\n"
    "  --silent CODE[:N[:K]]    do not answer request CODE (hex; c0 = sync) from its\n"
    "                           N-th on (counted from 0), K times (default: always)\n"
    "  --sync-answer BYTE       answer the sync with BYTE (hex) instead of aa\n"
    "  --stale BYTES            hex bytes waiting in the port before the first request\n"
    "  --checksum-errors ADDR:N refuse the first N writes of block ADDR (hex)\n"
    "  --lose-eeprom-writes     acknowledge EEPROM writes without keeping them\n"
    "  --bad-word ADDR[:N]      word ADDR (hex) reads back wrong once programmed, in\n"
    "                           the first N reads of its block (default: always)\n"
    "  --pieces SIZE:MS         send replies in pieces of SIZE bytes, MS apart\n"
    "  --vanish-after N         go away (close the terminal) after N frames\n"
    "  --replay LOG             answer as the board of a serial link's wire log (written\n"
    "                           by zelmo_flash --trace) did; ends by itself: status 0\n"
    "                           once every logged frame came as logged and the port\n"
    "                           was closed, 1 at the first frame that differs\n"
    "  --help                   this text\n";

struct Settings {
  bool help = false;
  zelmo::sim::Faults faults;
  std::string hex_file;
  std::string trace_file;
  std::string replay_file;
};

// "A[:B[:C]]", A in base and the others decimal: the numbers given, the
// defaults where none is.
std::array<long, 3> Numbers(const char* text, int base, std::array<long, 3> numbers) {
  // strtol leaves rest where it stopped, so the loop goes on only while a ':' follows. For "c0:3"
  // in base 16 with defaults {-1, 0, -1}: 0xc0 = 192, then 3, and the third keeps -1.
  char* rest = nullptr;
  numbers[0] = std::strtol(text, &rest, base);
  for (std::size_t i = 1; i < numbers.size() && *rest == ':'; ++i) {
    numbers[i] = std::strtol(rest + 1, &rest, 10);
  }
  return numbers;
}

// Splits at ':' or ','; strtol also skips leading blanks, so "01 ff" reads as two bytes.
// "01:ff,2a" gives {0x01, 0xff, 0x2a}.
std::vector<std::uint8_t> HexBytes(const char* text) {
  std::vector<std::uint8_t> bytes;
  for (const char* at = text; *at != '\0';) {
    char* end = nullptr;
    bytes.push_back(static_cast<std::uint8_t>(std::strtol(at, &end, 16)));
    // Stops where no number begins, so a stray character cannot loop forever.
    if (end == at) break;
    at = (*end == ':' || *end == ',') ? end + 1 : end;
  }
  return bytes;
}

// Narrows the parsed longs to the int fields of Faults.
int Int(long value) { return static_cast<int>(value); }

// Each option and what it sets; those without a value are given none.
struct SimOption {
  const char* name;
  void (*take)(const char* value, Settings& settings);
  // Most options take a value; only the flag rows name no_argument.
  int has_arg = required_argument;
};

// A row's position is its getopt code, which ParseSettings derives, so rows can be added or
// reordered with nothing else to change.
const SimOption kOptions[] = {
    {"hex", [](const char* v, Settings& s) { s.hex_file = v; }},
    {"trace", [](const char* v, Settings& s) { s.trace_file = v; }},
    {"silent",
     [](const char* v, Settings& s) {
       // "c0" alone silences the sync from its first occurrence on, every time after.
       const auto n = Numbers(v, 16, {-1, 0, -1});
       s.faults.silent_request = Int(n[0]);
       s.faults.silent_from = Int(n[1]);
       s.faults.silent_count = Int(n[2]);
     }},
    {"sync-answer",
     [](const char* v, Settings& s) {
       s.faults.sync_answer = static_cast<std::uint8_t>(std::strtol(v, nullptr, 16));
     }},
    {"stale", [](const char* v, Settings& s) { s.faults.stale_bytes = HexBytes(v); }},
    {"checksum-errors",
     [](const char* v, Settings& s) {
       // "200" alone refuses one write of that block; a third number is parsed but unused.
       const auto n = Numbers(v, 16, {-1, 1, 0});
       s.faults.checksum_error_block = Int(n[0]);
       s.faults.checksum_errors = Int(n[1]);
     }},
    {"lose-eeprom-writes", [](const char*, Settings& s) { s.faults.lose_eeprom_writes = true; },
     no_argument},
    {"bad-word",
     [](const char* v, Settings& s) {
       // Without N, bad_word_reads stays -1: every read of the block is wrong.
       const auto n = Numbers(v, 16, {-1, -1, 0});
       s.faults.bad_word = Int(n[0]);
       s.faults.bad_word_reads = Int(n[1]);
     }},
    {"pieces",
     [](const char* v, Settings& s) {
       // Both numbers decimal: "8:5" gives 8-byte pieces 5 ms apart; a missing MS leaves them
       // undelayed.
       const auto n = Numbers(v, 10, {0, 0, 0});
       s.faults.piece_size = static_cast<std::size_t>(n[0]);
       s.faults.piece_delay_ms = Int(n[1]);
     }},
    {"vanish-after",
     [](const char* v, Settings& s) {
       s.faults.vanish_after = static_cast<std::size_t>(std::strtoul(v, nullptr, 10));
     }},
    {"replay", [](const char* v, Settings& s) { s.replay_file = v; }},
    {"help", [](const char*, Settings& s) { s.help = true; }, no_argument},
};

// An option's code is its row's index.
bool ParseSettings(int argc, char** argv, Settings& settings) {
  // getopt_long returns an option's val, here its row index; the all-zero entry ends the table,
  // and the empty short-option string allows long options only.
  std::vector<option> options;
  for (const SimOption& row : kOptions) {
    const int code = static_cast<int>(options.size());
    options.push_back({row.name, row.has_arg, nullptr, code});
  }
  options.push_back({nullptr, 0, nullptr, 0});
  for (int code = 0; (code = getopt_long(argc, argv, "", options.data(), nullptr)) != -1;) {
    // An unknown option or a missing value comes back as '?', which is beyond every row's index.
    if (code < 0 || static_cast<std::size_t>(code) >= std::size(kOptions)) return false;
    kOptions[code].take(optarg, settings);
  }
  // Arguments left over after the options make the command line invalid.
  return optind == argc;
}

// The same status as a bad command line.
constexpr int kNotALog = 2;

// The board of a log, or none (with the reason on stderr) when the file is
// not a serial link's log.
std::optional<zelmo::sim::BoardModel> ReplayedBoard(const std::string& path) {
  zelmo::link::WireLog log = zelmo::link::ReadWireLogFile(path);
  if (!log.error.empty()) {
    std::fprintf(stderr, "zelmo_flash_simboard: %s: %s\n", path.c_str(), log.error.c_str());
    return std::nullopt;
  }
  // Only serial logs can be replayed; the stderr message gives the reason.
  if (log.i2c) {
    std::fprintf(stderr,
                 "zelmo_flash_simboard: %s is a log of the I2C link: its reset request and "
                 "not-ready bytes have no form on a serial line, so it cannot be replayed\n",
                 path.c_str());
    return std::nullopt;
  }
  return zelmo::sim::BoardModel(zelmo::sim::LogReplay(std::move(log)));
}

zelmo::sim::BoardModel ModelledBoard(const Settings& settings) {
  zelmo::sim::BoardModel board(settings.faults);
  if (!settings.hex_file.empty()) {
    auto image = std::make_unique<zelmo::image::WordImage>();
    // Messages go to stderr so that stdout carries only the terminal's path.
    zelmo::image::LoadHexFile(settings.hex_file.c_str(), *image, zelmo::Console{stderr, stderr});
    board.Load(*image);
  }
  return board;
}

// A replay's ending: 0 only when the whole log came as logged.
int ReplayStatus(const zelmo::sim::LogReplay& replay) {
  // Both are needed: no frame may have differed, and every logged frame must have come.
  const bool whole = !replay.Failed() && replay.Complete();
  std::fprintf(stderr, "zelmo_flash_simboard: %s%s\n",
               whole ? "" : "replay failed: ", replay.Report().c_str());
  return whole ? 0 : 1;
}

int Serve(zelmo::sim::BoardModel& board, const Settings& settings) {
  std::FILE* trace = nullptr;
  // A trace that cannot be opened ends the run with 1 before any terminal is opened.
  if (!settings.trace_file.empty() &&
      (trace = std::fopen(settings.trace_file.c_str(), "w")) == nullptr) {
    std::perror(settings.trace_file.c_str());
    return 1;
  }
  zelmo::sim::PtyServer server(board, trace);
  // Printed and flushed before Serve blocks, so a program reading stdout learns which terminal to
  // open.
  std::printf("%s\n", server.Open().c_str());
  std::fflush(stdout);
  // vanish_after doubles as the frame limit; 0 means serve until stopped.
  server.Serve(stop_requested, settings.faults.vanish_after);
  if (trace != nullptr) std::fclose(trace);
  return board.Replay() != nullptr ? ReplayStatus(*board.Replay()) : 0;
}

int Run(const Settings& settings) {
  // Without --replay the board is modelled from the faults and --hex; a replayed board ignores
  // --hex.
  if (settings.replay_file.empty()) {
    zelmo::sim::BoardModel board = ModelledBoard(settings);
    return Serve(board, settings);
  }
  std::optional<zelmo::sim::BoardModel> board = ReplayedBoard(settings.replay_file);
  return board ? Serve(*board, settings) : kNotALog;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  // Signal handlers are installed only once the options are known to be valid.
  if (!ParseSettings(argc, argv, settings)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (settings.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::signal(SIGTERM, RequestStop);
  std::signal(SIGINT, RequestStop);
  std::signal(SIGHUP, RequestStop);
  try {
    return Run(settings);
  } catch (const zelmo::RunFailure& failure) {
    // A RunFailure, such as one raised while loading the hex file, ends the program with its own
    // status.
    return failure.status;
  }
}
