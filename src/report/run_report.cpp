/*
 * Turns the facts of a run into the one-line JSON report that a script reads. The caller fills
 * RunFacts as the run goes. TakeFileFingerprints sets the file's hashes once the HEX file is
 * loaded, and the tally's board reads give the board's hashes when FormatReport runs. OutcomeOf
 * reduces the facts to one word, and FormatReport uses that word to decide whether the message is
 * shown.
 */
#include "report/run_report.h"

#include <sha2.h>

#include <array>
#include <cmath>
#include <ctime>
#include <nlohmann/json.hpp>
#include <vector>

#include "base/run_failure.h"
#include "base/version.h"
#include "protocol/frames.h"

namespace zelmo::report {
namespace {

// The count of words from kApplicationStart up to, but not including, kApplicationEnd; each word
// adds two bytes to the hashed buffer.
constexpr std::size_t kApplicationWords = image::kApplicationEnd - image::kApplicationStart;
// Rounds the seconds to milliseconds: 1.23456 s becomes round(1234.56) / 1000 = 1.235.
constexpr double kMillisecond = 1000.0;

// An absent value is written as JSON null, never as an empty string, so a script can tell "not
// known" from a value.
nlohmann::json OrNull(const std::optional<std::string>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

std::string Sha256(std::span<const std::uint8_t> bytes) {
  // SHA256_DIGEST_STRING_LENGTH counts the NUL that SHA256Data writes after the hex digits;
  // pop_back drops it.
  std::string hex(SHA256_DIGEST_STRING_LENGTH, '\0');
  SHA256Data(bytes.data(), bytes.size(), hex.data());
  hex.pop_back();
  return hex;
}

// None for a file inspected alone.
nlohmann::ordered_json Link(const RunFacts& facts) {
  // A serial link has no address, so address stays null unless the link is I2C.
  if (facts.inspect) return nullptr;
  return {{"kind", facts.i2c ? "i2c" : "serial"},
          {"device", facts.device},
          {"address", facts.i2c ? nlohmann::json(facts.address) : nlohmann::json(nullptr)}};
}

}  // namespace

// to_time_t drops fractions of a second, and gmtime_r gives UTC whatever the local zone is; the 20
// characters of the format fit the 32-byte buffer.
std::string ReportTime(std::chrono::system_clock::time_point moment) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(moment);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  std::array<char, 32> text{};
  std::strftime(text.data(), text.size(), "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text.data();
}

// words must hold at least kApplicationWords entries. Each word is hashed low byte first, so
// 0x3412 goes in as 12 34.
std::string CodeFingerprint(const std::uint16_t* words) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(2 * kApplicationWords);
  for (std::size_t i = 0; i < kApplicationWords; ++i) {
    bytes.push_back(protocol::LowByte(words[i]));
    bytes.push_back(protocol::HighByte(words[i]));
  }
  return Sha256(bytes);
}

std::string EEPROMFingerprint(std::span<const std::uint8_t, image::kEEPROMSize> bytes) {
  return Sha256(bytes);
}

// The code hash is always set. The EEPROM array is filled either way, but its hash is kept only
// when has_eeprom is set, so a file without EEPROM data reports null.
void TakeFileFingerprints(const image::WordImage& NewCode, bool has_eeprom, RunFacts& facts) {
  facts.file_code_sha256 = CodeFingerprint(&NewCode[image::kApplicationStart]);
  std::array<std::uint8_t, image::kEEPROMSize> eeprom{};
  for (std::size_t k = 0; k < eeprom.size(); ++k) eeprom.at(k) = image::EEPROMByte(NewCode, k);
  if (has_eeprom) facts.file_eeprom_sha256 = EEPROMFingerprint(eeprom);
}

// A run that wrote nothing may still end 0 after a later try found the
// board current; what counts is whether any try wrote.
std::string OutcomeOf(const RunFacts& facts) {
  // The order matters: the placeholder written before the run says running, and a file refused
  // under --inspect still reads refused.
  if (facts.running) return "running";
  if (facts.refused) return "refused";
  if (facts.inspect) return "inspected";
  // A check that compared ends 0 or kExitDiffers; any other status of a check falls through to
  // failed.
  if (facts.check && (facts.status == 0 || facts.status == kExitDiffers)) {
    return facts.status == 0 ? "matches" : "differs";
  }
  if (facts.status != 0) return "failed";
  return facts.tally.wrote ? "updated" : "up to date";
}

std::string FormatReport(const RunFacts& facts) {
  const std::string outcome = OutcomeOf(facts);
  // The message is shown only for refused and failed runs; every other ending writes null.
  const bool good = outcome != "refused" && outcome != "failed";
  const auto status = facts.running ? nlohmann::json(nullptr) : nlohmann::json(facts.status);
  std::optional<std::string> board;
  // The board's hashes exist only when a try read the board; otherwise they are written as null.
  if (facts.tally.board_code) board = CodeFingerprint(facts.tally.board_code->data());
  std::optional<std::string> board_eeprom;
  if (facts.tally.board_eeprom) board_eeprom = EEPROMFingerprint(*facts.tally.board_eeprom);
  const nlohmann::ordered_json report = {
      {"version", kVersionText},
      {"time", facts.time},
      {"pid", facts.pid},
      {"status", status},
      {"outcome", outcome},
      {"message", good ? nlohmann::json(nullptr) : nlohmann::json(facts.message)},
      {"tries", facts.tally.tries},
      {"eeprom_bytes_written", facts.tally.eeprom_bytes_written},
      {"blocks_written", facts.tally.blocks_written},
      {"started", facts.tally.started},
      {"board_written", facts.tally.wrote},
      {"file",
       {{"name", facts.file_name},
        {"code_sha256", OrNull(facts.file_code_sha256)},
        {"eeprom_sha256", OrNull(facts.file_eeprom_sha256)}}},
      {"board", {{"code_sha256", OrNull(board)}, {"eeprom_sha256", OrNull(board_eeprom)}}},
      {"link", Link(facts)},
      {"seconds", std::round(facts.seconds * kMillisecond) / kMillisecond}};
  // A file name is bytes: what is not UTF-8 is replaced, never refused.
  return report.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace zelmo::report
