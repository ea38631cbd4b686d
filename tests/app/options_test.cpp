// The command line as a user meets it: the built program, run for real.

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "live_hints.h"
#include "process.h"
#include "temp_file.h"
#include "temp_folder.h"

namespace zelmo::testing {
namespace {

// The exact stderr of any command line that cannot run; several tests compare the whole stream
// with it.
const std::string kUsage =
    "usage: zelmo_flash i2bus i2cdevice HexFileName\nUse i2cdevice = 0 for Serial Port\n";

// The smallest file a run takes: one blank word of application code.
const char* const kSmallestFile = ":02040000FF3FBC\n:00000001FF\n";

// Puts the path of the built binary in front of the arguments, so each case runs the real program
// and gets its status, stdout and stderr.
ProcessResult RunFlash(std::vector<std::string> args) {
  args.insert(args.begin(), ZELMO_FLASH_BINARY);
  return RunProcess(Wrapped(args));
}

// nlohmann::json::parse throws on anything that is not one JSON value, so a report that is not
// valid JSON fails the test.
nlohmann::json ReadReport(const std::string& path) {
  std::ifstream file(path);
  return nlohmann::json::parse(file);
}

// The first deciding option wins: -v before -x prints the version, while -x before -v ends in the
// usage text. Too few or too many positionals, and -5 read as an option, also give the usage text.
TEST(Options, VersionAndUsageEndings) {
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  } cases[] = {
      {{"-v"}, "0.0.0.2\n", ""},
      {{"1", "0", "missing.hex", "-v"}, "0.0.0.2\n", ""},
      {{"-v", "-x"}, "0.0.0.2\n", ""},
      {{"-x", "-v"}, "", kUsage},
      {{"-q"}, "", kUsage},
      {{"1", "-5", "f.hex"}, "", kUsage},
      {{}, "", kUsage},
      {{"1", "0"}, "", kUsage},
      {{"1", "0", "a.hex", "b.hex"}, "", kUsage},
  };
  for (const auto& c : cases) {
    const ProcessResult result = RunFlash(c.args);
    const std::string label = c.args.empty() ? "(none)" : c.args[0];
    // Every case here, the version included, ends with status 1.
    EXPECT_EQ(result.status, 1) << label;
    EXPECT_EQ(result.out, c.out) << label;
    EXPECT_EQ(result.err, c.err) << label;
  }
}

// The file is read before any device is opened, so the missing serial port
// never gets a word in.
TEST(Options, MissingHexFileIsReportedBeforeTheDevice) {
  // The report starts with stale text, so the test shows that a run ending on the HEX file still
  // replaces it.
  const TempFile report("old\n");
  const ProcessResult result =
      RunFlash({"--report", report.Path(), "/dev/zelmo-no-such-port", "0", "/nonexistent/fw.hex"});
  EXPECT_EQ(result.status, 1);
  // The HEX file error goes to stdout and nothing reaches stderr, because the port is never tried.
  EXPECT_EQ(result.out, "Can't open Hex File /nonexistent/fw.hex\n");
  EXPECT_EQ(result.err, "");
  const auto json = ReadReport(report.Path());
  EXPECT_EQ(json["outcome"], "refused");
  EXPECT_EQ(json["message"], "Can't open Hex File /nonexistent/fw.hex");
  // refused because the failure came from the HEX file; the code hash is null because no file was
  // loaded, and no try was made.
  EXPECT_TRUE(json["file"]["code_sha256"].is_null() && json["tries"] == 0 && json["status"] == 1);
  // The regex checks the shape of the time: a year starting with 20, then the date, T, eight
  // digits or colons, and Z.
  EXPECT_TRUE(
      std::regex_match(std::string(json["time"]), std::regex(R"(20\d\d-\d\d-\d\dT[\d:]{8}Z)")));
}

TEST(Options, MalformedRecordEndsTheRunWithItsLine) {
  const TempFile hex(":020000040000FA\r\n:10000\r\n");
  const ProcessResult result = RunFlash({"/dev/zelmo-no-such-port", "0", hex.Path()});
  EXPECT_EQ(result.status, 1);
  // The message quotes the broken line as it was read, with its \r\n, and then ends the line; that
  // gives "\r\n\n".
  EXPECT_EQ(result.out, "Invalid HEX record :10000\r\n\n");
}

// Each ends the run before the device is opened; what is read as before
// meets the missing port.
TEST(Options, DamagedOrWrongFilesNeverReachTheBoard) {
  const std::string port = "/dev/zelmo-no-such-port";
  // What a run prints once it reaches the device. Only the cases whose file passes expect this
  // output.
  const std::string opened = "\nUsing Serial port " + port + "\nDevice " + port + "\n";
  const TempFile empty("");
  const TempFile end_only(":00000001FF\n");
  const TempFile cut(":02040000FF3FBC\n");
  // It differs from kSmallestFile's first record in one data byte, so its checksum no longer
  // matches.
  const TempFile corrupted(":02040000FF3EBC\n:00000001FF\n");
  const TempFile wide(":02040000FF3FBC\n:020410000040AA\n:00000001FF\n");
  const TempFile wide_last(":02040000FF3FBC\n:021FFE000040A1\n:00000001FF\n");
  const TempFile foreign(":02040000FF3FBC\n:021FFE000040A1\n:02FFFE00000001\n:00000001FF\n");
  // The stderr of a run that meets the missing port: the open error, then the hints that
  // LiveMissingDeviceHints builds from the port and the HEX path.
  const auto missing = [&port](const std::string& hex) {
    return "Com Open Failed: No such file or directory\n" +
           LiveMissingDeviceHints(hints::DeviceKind::kSerialPort, port, hex);
  };
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  } cases[] = {
      // clang-format off
      {{port, "0", "/"}, "", "Can't read Hex File /: Is a directory\n"},
      {{port, "0", empty.Path()}, "No data in " + empty.Path() + "\n", ""},
      {{port, "0", end_only.Path()}, "No data in " + end_only.Path() + "\n", ""},
      {{port, "0", cut.Path()}, "No end-of-file record in " + cut.Path() + ": the file may be cut short\n", ""},
      {{port, "0", corrupted.Path()}, "HEX checksum error in line 1: :02040000FF3EBC\n", ""},
      {{"--ignore-checksums", port, "0", corrupted.Path()}, opened, missing(corrupted.Path())},
      {{port, "0", wide.Path()}, wide.Path() + " holds a word that the PIC cannot store: 0x4000 at 0x0208\n", ""},
      {{"--check", port, "0", wide.Path()}, opened, missing(wide.Path())},
      {{port, "0", wide_last.Path()},
       wide_last.Path() + " holds a word that the PIC cannot store: 0x4000 at 0x0fff\n", ""},
      {{"--check", "--ignore-checksums", port, "0", foreign.Path()}, foreign.Path() +
       " holds code at 0x7fff, beyond the application region 0x0200-0x0FFF: it was built for another board\n", ""},
      // clang-format on
  };
  // Each case is labelled by its last argument, the HEX path.
  for (const auto& c : cases) {
    const ProcessResult result = RunFlash(c.args);
    EXPECT_EQ(result.status, 1) << c.args.back();
    EXPECT_EQ(result.out, c.out) << c.args.back();
    EXPECT_EQ(result.err, c.err) << c.args.back();
  }
}

// A file checked without a board: what a run would program, or why it
// would refuse the file, and nothing opened.
TEST(Options, InspectReadsTheFileAsARunWould) {
  // clang-format off
  const TempFile two_blocks(":020400003412B4\n:02044000341274\n:020000040001F9\n:02E000004100DD\n:00000001FF\n");
  // Its checksum is wrong, so only --ignore-checksums lets it through; that case also uses the
  // --inspect=FILE form.
  const TempFile corrupted(":020400003412B5\n:00000001FF\n");
  const TempFile wide(":02040000FF3FBC\n:020410000040AA\n:00000001FF\n");
  // One report file serves every case; each run replaces its content.
  const TempFile report("");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string out;  // the fingerprint follows a line that ends in "sha256 "
  } cases[] = {
      {{"--inspect", two_blocks.Path()}, 0, two_blocks.Path() + ": 2 code blocks, 1 EEPROM bytes"},
      {{"--ignore-checksums", "--inspect=" + corrupted.Path()}, 0, corrupted.Path() + ": 1 code blocks, 0 EEPROM bytes"},
      {{"--inspect", wide.Path()}, 1, wide.Path() + " holds a word that the PIC cannot store: 0x4000 at 0x0208\n"},
  };
  // clang-format on
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--report", report.Path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult result = RunFlash(args);
    const auto json = ReadReport(report.Path());
    EXPECT_EQ(result.status, c.status) << c.out;
    // An inspection opens no link and makes no try, whether the file is inspected or refused.
    EXPECT_TRUE(json["outcome"] == (c.status == 0 ? "inspected" : "refused") &&
                json["link"].is_null() && json["tries"] == 0)
        << c.out;
    // The fingerprint is taken from the report, so the stdout line and the report must carry the
    // same hash.
    const std::string fingerprint = c.status == 0 ? json["file"]["code_sha256"] : "";
    EXPECT_EQ(result.out, c.status == 0 ? c.out + ", code sha256 " + fingerprint + "\n" : c.out);
  }
  // --inspect together with the positional arguments is a usage error.
  EXPECT_EQ(RunFlash({"--inspect", two_blocks.Path(), "0", "0", two_blocks.Path()}).err, kUsage);
}

// After "--", the -1 is taken as a positional argument, where the usage case with -5 shows that
// without it the value is read as an option. The expected output shows that the run still uses the
// serial port.
TEST(Options, SerialPortThatCannotBeOpenedEndsWithStatusOne) {
  const TempFile hex(kSmallestFile);
  const TempFile report("");
  const ProcessResult result =
      RunFlash({"--report=" + report.Path(), "--", "/dev/zelmo-no-such-port", "-1", hex.Path()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out,
            "\nUsing Serial port /dev/zelmo-no-such-port\nDevice /dev/zelmo-no-such-port\n");
  EXPECT_EQ(result.err, "Com Open Failed: No such file or directory\n" +
                            LiveMissingDeviceHints(hints::DeviceKind::kSerialPort,
                                                   "/dev/zelmo-no-such-port", hex.Path()));
  const auto json = ReadReport(report.Path());
  // The report's message is the stderr line without its line feed, and a serial link reports a
  // null address.
  EXPECT_EQ(json["outcome"], "failed");
  EXPECT_EQ(json["message"], "Com Open Failed: No such file or directory");
  EXPECT_EQ(json["link"],
            nlohmann::json::parse(
                R"({"kind":"serial","device":"/dev/zelmo-no-such-port","address":null})"));
}

// The HEX file itself is given as the port: it opens, but tcgetattr fails on a regular file with
// ENOTTY.
TEST(Options, RegularFileIsNoTerminal) {
  const TempFile hex(kSmallestFile);
  const ProcessResult result = RunFlash({hex.Path(), "0", hex.Path()});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "tty_speed: tcgetattr: Inappropriate ioctl for device\n");
}

// --help wins wherever it stands, even after positionals and before -x, and it ends with 0. A -v
// placed before it still wins.
TEST(Options, HelpListsEveryOptionAndStatus) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"1", "0", "f.hex", "--help", "-x"},
                                               {"--check", "--help"}}) {
    const ProcessResult result = RunFlash(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_TRUE(result.out.starts_with(kUsage)) << result.out;
    // Each option and each exit status must appear at the start of a line indented by two blanks.
    for (const char* item :
         {"\n  -v ", "\n  --check ", "\n  --save FILE ", "\n  --attempts N ", "\n  --retries N ",
          "\n  --trace FILE ", "\n  --report FILE ", "\n  --inspect FILE ", "\n  --help ",
          "\n  --keep-eeprom ", "\n  --start ", "\n  --ignore-checksums ", "\n  0 ", "\n  1 ",
          "\n  2 "}) {
      EXPECT_NE(result.out.find(item), std::string::npos) << item;
    }
  }
  EXPECT_EQ(RunFlash({"-v", "--help"}).out, "0.0.0.2\n");
}

TEST(Options, LongOptionsThatAreRefused) {
  const TempFile linked("");  // and its second name, a hard link
  const std::string hard_link = linked.Path() + ".link";
  ASSERT_EQ(link(linked.Path().c_str(), hard_link.c_str()), 0);
  // Builds the refusal text for a value, which is always followed by the usage text.
  const auto refused = [](const std::string& value, const std::string& option = "attempts") {
    return "zelmo_flash: invalid value '" + value + "' for --" + option + "\n" + kUsage;
  };
  const auto same = [](const std::string& first, const std::string& second) {
    return "zelmo_flash: --" + first + " and --" + second + " name the same file\n";
  };
  const struct {
    std::vector<std::string> args;
    std::string out;
    std::string err;
  } cases[] = {
      // clang-format off
      {{"--attempts", "1.5", "1", "0", "missing.hex"}, "", refused("1.5")},
      {{"--attempts=", "1", "0", "missing.hex"}, "", refused("")},
      {{"--attempts", "-2", "1", "0", "missing.hex"}, "", refused("-2")},
      {{"--attempts=2147483648"}, "", refused("2147483648")},
      {{"--attempts", "0", "-v"}, "", refused("0")},
      {{"--retries", "101", "1", "0", "f.hex"}, "", refused("101", "retries")},
      {{"--retries=-1", "1", "0", "f.hex"}, "", refused("-1", "retries")},
      {{"--retries", "", "1", "0", "f.hex"}, "", refused("", "retries")},
      {{"-v", "--attempts", "x"}, "0.0.0.2\n", ""},
      {{"1", "0", "f.hex", "--attempts"}, "", kUsage},
      {{"1", "0", "f.hex", "--save"}, "", kUsage},
      {{"--bogus", "1", "0", "f.hex"}, "", kUsage},
      {{"--check=yes", "1", "0", "f.hex"}, "", kUsage},
      {{"--check", "1", "0"}, "", kUsage},
      {{"--save", "f.hex", "--report", "./f.hex", "1", "0", "/nonexistent/fw.hex"}, "", same("save", "report")},
      {{"--trace", hard_link, "--report", linked.Path(), "1", "0", "f.hex"}, "", same("report", "trace")},
      {{"--save", hard_link, "--trace=" + linked.Path(), "1", "0", "f.hex"}, "", same("save", "trace")},
      {{"--attempts", "0002", "--retries=100", "/dev/zelmo-no-such-port", "0", "/nonexistent/fw.hex"},
       "Can't open Hex File /nonexistent/fw.hex\n", ""},
      // clang-format on
  };
  for (const auto& c : cases) {
    const ProcessResult result = RunFlash(c.args);
    EXPECT_EQ(result.status, 1) << c.args[0];
    EXPECT_EQ(result.out, c.out) << c.args[0];
    EXPECT_EQ(result.err, c.err) << c.args[0];
  }
  // Removes the second name that the test made with link().
  unlink(hard_link.c_str());
}

// Nothing is opened, let alone sent, when a file to write cannot be made,
// or when the backup's name is taken (a second run of the same command):
// a backup is never replaced.
TEST(Options, FilesThatCannotBeWrittenFailBeforeTheDevice) {
  // Each case must fail with nothing on stdout: not even the serial port line is printed.
  const TempFile hex(kSmallestFile);
  const TempFile report("");
  const std::string missing = "Cannot write /nonexistent/dir/out: No such file or directory\n";
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      // clang-format off
      {{"--save", "/nonexistent/dir/out"}, missing},
      {{"--trace", "/nonexistent/dir/out"}, missing},
      {{"--save", hex.Path()}, "zelmo_flash: " + hex.Path() + " exists; a backup is never replaced\n"},
      // clang-format on
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(),
                {"--report", report.Path(), "/dev/zelmo-no-such-port", "0", hex.Path()});
    const ProcessResult result = RunFlash(args);
    EXPECT_EQ(result.status, 1) << c.err;
    EXPECT_EQ(result.out, "") << c.err;
    EXPECT_EQ(result.err, c.err);
    const auto json = ReadReport(report.Path());
    EXPECT_EQ(json["outcome"], "failed");
    // The report's message is stderr without its final line feed.
    EXPECT_EQ(json["message"], c.err.substr(0, c.err.size() - 1));
  }
  // The HEX file named as the backup still holds its own content.
  EXPECT_EQ(FileContent(hex.Path()), kSmallestFile);
}

}  // namespace
}  // namespace zelmo::testing
