#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>

#include "base/run_failure.h"
#include "driver/run_tally.h"
#include "image/word_image.h"

namespace zelmo::report {

// What a script reads of a run: how it ended, what it did to the board,
// which firmware the file and the board hold, and over which link.
struct RunFacts {
  bool running = false;  // the run has not ended yet
  int pid = 0;           // the process of the run
  int status = kExitFailure;
  bool check = false;
  bool inspect = false;  // --inspect: the file alone, no link
  bool refused = false;  // the HEX file was refused or unreadable; no device opened
  std::string message;   // the ending's text; empty for a good ending
  driver::RunTally tally;
  std::string file_name;
  std::optional<std::string> file_code_sha256;
  std::optional<std::string> file_eeprom_sha256;  // none when the file holds no EEPROM data
  bool i2c = false;
  std::string device;
  int address = 0;
  std::string time;  // when the run began, UTC, as 2026-12-11T17:02:03Z
  double seconds = 0;
};

// A moment as the report writes it: UTC, ISO 8601, to the second.
std::string ReportTime(std::chrono::system_clock::time_point moment);

// The SHA-256, in lower-case hex, of words 0x0200-0x0FFF each low byte
// first, as the HEX file holds them; words[0] is the word at 0x0200.
std::string CodeFingerprint(const std::uint16_t* words);

// The SHA-256, in lower-case hex, of the 64 EEPROM bytes.
std::string EEPROMFingerprint(std::span<const std::uint8_t, image::kEEPROMSize> bytes);

// The file's fingerprints, of its code and (where it holds any) of its
// EEPROM bytes as a run writes them, 0xFF where it holds none.
void TakeFileFingerprints(const image::WordImage& NewCode, bool has_eeprom, RunFacts& facts);

// "running", "inspected", "updated", "up to date", "matches", "differs",
// "refused" or "failed".
std::string OutcomeOf(const RunFacts& facts);

// The report: one JSON object and a line feed.
std::string FormatReport(const RunFacts& facts);

}  // namespace zelmo::report
