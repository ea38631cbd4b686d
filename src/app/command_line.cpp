/*
 * Turns argv into a CommandLine with GNU getopt_long. Each row of a long-option table carries a
 * handler that writes into the line, and the row's position, offset past the short options,
 * becomes its getopt code. Parsing stops early at -v, --help, an unknown option or a refused
 * value; otherwise the positional arguments are counted and taken. Helpers convert numbers and
 * derive the device paths and program name.
 */
#include "app/command_line.h"

#include <getopt.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zelmo {
namespace {

// The upper bound for --retries: 100 is accepted, 101 refused.
constexpr int kMostRetries = 100;

// Setting an action other than kUsage is what makes TakeOption stop the parsing.
void RefuseValue(const char* option, const char* value, CommandLine& line) {
  line.action = CommandLine::Action::kBadValue;
  line.bad_option = option;
  line.bad_value = value;
}

// A long option and how it is taken into the line. One that decides the
// action (--help, a refused value) ends the parsing where it stands.
struct LongOption {
  const char* name;
  void (*take)(const char* value, CommandLine& line);
  int has_arg = required_argument;
};

// A row's index fixes its getopt code, so this one table serves as both the option list and the
// dispatch; a repeated option keeps its last value.
const LongOption kLongOptions[] = {
    {"check", [](const char*, CommandLine& l) { l.check = true; }, no_argument},
    {"save", [](const char* v, CommandLine& l) { l.save_file = v; }},
    {"attempts",
     [](const char* v, CommandLine& l) {
       // ParseAttempts gives 0 both for rejected text and for "0", so zero attempts is refused as
       // well.
       l.attempts = ParseAttempts(v);
       if (l.attempts == 0) RefuseValue("attempts", v, l);
     }},
    {"trace", [](const char* v, CommandLine& l) { l.trace_file = v; }},
    {"help", [](const char*, CommandLine& l) { l.action = CommandLine::Action::kHelp; },
     no_argument},
    {"ignore-checksums", [](const char*, CommandLine& l) { l.ignore_checksums = true; },
     no_argument},
    {"keep-eeprom", [](const char*, CommandLine& l) { l.keep_eeprom = true; }, no_argument},
    {"start", [](const char*, CommandLine& l) { l.start = true; }, no_argument},
    {"retries",
     [](const char* v, CommandLine& l) {
       const std::optional<int> retries = ParseDecimal(v);
       if (!retries || *retries > kMostRetries) return RefuseValue("retries", v, l);
       l.retries = *retries;
     }},
    {"report", [](const char* v, CommandLine& l) { l.report_file = v; }},
    {"inspect",
     [](const char* v, CommandLine& l) {
       l.inspect = true;
       l.hex_file = v;
     }},
};

// Their codes lie beyond every short option character.
constexpr int kFirstLongCode = 256;

// Takes one option into line; false when it ends the parsing where it stands.
bool TakeOption(int code, const char* value, CommandLine& line) {
  // Codes below kFirstLongCode would wrap to a huge row in this cast, but the first test sends
  // them to the short-option branch.
  const auto row = static_cast<std::size_t>(code - kFirstLongCode);
  if (code >= kFirstLongCode && row < std::size(kLongOptions)) {
    kLongOptions[row].take(value, line);
    // Parsing continues only while the action is still the default kUsage, which handlers change
    // only when they decide the action.
    return line.action == CommandLine::Action::kUsage;
  }
  // -v, an unknown option or a missing option argument
  line.action = code == 'v' ? CommandLine::Action::kVersion : CommandLine::Action::kUsage;
  return false;
}

}  // namespace

std::int32_t ConvertNumber(const char* text) {
  // Base 0 reads "0x48" as 72 and "010" as 8; text that is not a number gives 0, and trailing
  // characters are ignored.
  const long value = std::strtol(text, nullptr, 0);
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

std::optional<int> ParseDecimal(const char* text) {
  if (*text == '\0') return std::nullopt;
  long long value = 0;
  for (const char* at = text; *at != '\0'; ++at) {
    if (std::isdigit(static_cast<unsigned char>(*at)) == 0) return std::nullopt;
    // The check after each digit keeps the long long from overflowing: "2147483647" is accepted
    // and "2147483648" refused.
    value = value * 10 + (*at - '0');
    if (value > INT_MAX) return std::nullopt;
  }
  return static_cast<int>(value);
}

int ParseAttempts(const char* text) { return ParseDecimal(text).value_or(0); }

CommandLine ParseCommandLine(int argc, char** argv) {
  CommandLine line;
  std::vector<option> options;
  for (const LongOption& row : kLongOptions) {
    const int code = kFirstLongCode + static_cast<int>(options.size());
    options.push_back({row.name, row.has_arg, nullptr, code});
  }
  options.push_back({nullptr, 0, nullptr, 0});
  optind = 0;  // full re-initialisation of GNU getopt, so it can be called again
  for (int code = 0; (code = getopt_long(argc, argv, ":v", options.data(), nullptr)) != -1;) {
    if (!TakeOption(code, optarg, line)) return line;
  }
  // Any other count of positional arguments leaves the action at kUsage.
  if (argc - optind != (line.inspect ? 0 : 3)) return line;
  line.action = CommandLine::Action::kRun;
  if (line.inspect) return line;
  line.bus_text = argv[optind];
  // A path such as "/dev/ttyUSB0" converts to port 0.
  line.port = ConvertNumber(argv[optind]);
  line.address = ConvertNumber(argv[optind + 1]);
  // Only a positive address selects I2C; 0 or a negative address means the serial port.
  line.i2c = line.address > 0 ? 1 : 0;
  line.hex_file = argv[optind + 2];
  return line;
}

std::string SerialPath(const CommandLine& line) {
  // Text longer than three characters is taken as the device path itself; "1" gives /dev/ttyO1,
  // and "0" gives /dev/ttyAMA0.
  if (line.bus_text.size() > 3) return line.bus_text;
  if (line.port > 0) return "/dev/ttyO" + std::to_string(line.port);
  return "/dev/ttyAMA0";
}

std::string I2CPath(const CommandLine& line) { return "/dev/i2c-" + line.bus_text; }

std::string ProgramName(const char* argv0) {
  constexpr std::size_t kMaxName = 80;
  if (argv0 == nullptr) return {};
  const char* slash = std::strrchr(argv0, '/');
  // "./bin/zelmo_flash" gives "zelmo_flash".
  const std::string name = slash != nullptr ? slash + 1 : argv0;
  return name.substr(0, kMaxName);
}

}  // namespace zelmo
