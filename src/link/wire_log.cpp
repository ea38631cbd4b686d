#include "link/wire_log.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>

#include "base/console.h"
#include "base/hex_digits.h"

namespace zelmo::link {
namespace {

constexpr std::string_view kCommandLine = ", command line:";
constexpr std::string_view kI2CLink = ", I2C bus ";
constexpr std::string_view kNotReady = " not ready)";

// Arguments that a shell would split or expand are single-quoted.
std::string Quoted(const std::string& argument) {
  // An empty argument is quoted too ('') so that it still counts as an argument when read back.
  if (!argument.empty() &&
      argument.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                 "0123456789-_./:=+,@%") == std::string::npos) {
    return argument;
  }
  std::string quoted = "'";
  // Each quote inside closes the quoting, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (const char c : argument) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// The inverse of Quoted: blanks separate, single quotes and backslashes
// protect.
std::vector<std::string> Unquoted(std::string_view text) {
  std::vector<std::string> arguments;
  // Optional, so that '' still yields an empty argument: the quote itself starts the word.
  std::optional<std::string> word;  // none between words
  bool quoted = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == ' ' && !quoted) {
      if (word) arguments.push_back(*std::exchange(word, std::nullopt));
      continue;
    }
    if (!word) word.emplace();
    // A backslash as the very last character has nothing to protect and is kept as it is.
    if (c == '\'') {
      quoted = !quoted;
    } else if (c == '\\' && !quoted && at + 1 < text.size()) {
      *word += text[++at];
    } else {
      *word += c;
    }
  }
  // The last word has no blank after it to push it.
  if (word) arguments.push_back(*word);
  return arguments;
}

// The version is there for whoever reads the log; the replay needs the
// link and the command line.
void ReadHeader(std::string_view text, WireLog& log) {
  const std::size_t version_end = text.find(',');
  if (version_end == std::string_view::npos) return;
  // The link's name follows right after the first comma, so a version must hold no comma.
  log.i2c = text.substr(version_end).starts_with(kI2CLink);
  if (const std::size_t at = text.find(kCommandLine); at != std::string_view::npos) {
    log.arguments = Unquoted(text.substr(at + kCommandLine.size()));
  }
}

bool ReadBytes(std::istringstream& fields, std::vector<std::uint8_t>& bytes) {
  for (std::string pair; fields >> pair;) {
    if (pair.size() != 2) return false;
    const std::uint8_t high = HexDigitValue(pair[0]);
    const std::uint8_t low = HexDigitValue(pair[1]);
    if (high == kNotAHexDigit || low == kNotAHexDigit) return false;
    // "A3" gives 10 * 16 + 3 = 163.
    bytes.push_back(static_cast<std::uint8_t>(high * 16U + low));
  }
  return true;
}

// "STAMP > BYTES", "STAMP < BYTES", "STAMP < BYTES (N not ready)", "STAMP < timeout".
bool ReadLine(const std::string& text, WireLogLine& line) {
  std::istringstream fields(text);
  double stamp = 0;
  std::string direction;
  if (!(fields >> stamp >> direction) || (direction != ">" && direction != "<")) return false;
  line.direction = direction[0];
  std::string rest;
  std::getline(fields, rest);
  // "< 01 02 (3 not ready)" gives not_ready 3 and leaves " 01 02" as the bytes.
  if (line.direction == '<' && rest.ends_with(kNotReady)) {
    const std::size_t open = rest.rfind(" (");
    if (open == std::string::npos) return false;
    line.not_ready = static_cast<int>(std::strtol(rest.c_str() + open + 2, nullptr, 10));
    rest.erase(open);
  }
  // Only a reply line can be a timeout; a "> timeout" line fails as bytes.
  if (line.direction == '<' && rest == " timeout") {
    line.timed_out = true;
    return true;
  }
  std::istringstream payload(rest);
  // A line without a single byte is not a valid line.
  return ReadBytes(payload, line.bytes) && !line.bytes.empty();
}

}  // namespace

std::string WireLogHeader(std::string_view version, std::string_view link,
                          const std::vector<std::string>& arguments) {
  std::string header =
      "zelmo_flash " + std::string(version) + ", " + std::string(link) + std::string(kCommandLine);
  for (const std::string& argument : arguments) header += " " + Quoted(argument);
  return header;
}

std::string SerialLinkName(std::string_view path) { return "serial port " + std::string(path); }

std::string I2CLinkName(std::string_view path, int address) {
  return "I2C bus " + std::string(path) +
         Formatted(" address 0x%02x", static_cast<unsigned>(address));
}

WireLog ReadWireLog(std::istream& text) {
  WireLog log;
  int number = 0;
  for (std::string line; std::getline(text, line);) {
    ++number;
    if (line.starts_with("#")) {
      if (number == 1) ReadHeader(line, log);
      continue;
    }
    WireLogLine entry;
    entry.number = number;
    // The lines parsed so far stay in the log next to the error.
    if (!ReadLine(line, entry)) {
      log.error = "line " + std::to_string(number) + " is not a line of a wire log: " + line;
      return log;
    }
    // A not-ready count marks the log as I2C even when its header did not.
    if (entry.not_ready > 0) log.i2c = true;
    log.lines.push_back(std::move(entry));
  }
  return log;
}

WireLog ReadWireLogFile(const std::string& path) {
  std::ifstream file(path);
  if (!file) {
    WireLog log;
    log.error = "cannot read " + path;
    return log;
  }
  return ReadWireLog(file);
}

}  // namespace zelmo::link
