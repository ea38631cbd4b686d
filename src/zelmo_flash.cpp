// zelmo_flash: brings a TNC board's PIC in line with an Intel HEX file
// through its bootloader, over a serial port or an I2C bus.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>

#include "app/command_line.h"
#include "app/file_summary.h"
#include "app/open_link.h"
#include "app/output_files.h"
#include "app/run_plan.h"
#include "app/signal_guard.h"
#include "app/standard_descriptors.h"
#include "base/console.h"
#include "base/run_failure.h"
#include "driver/board_backup.h"
#include "driver/updater.h"
#include "image/hex_reader.h"
#include "image/replacement_file.h"
#include "link/clock.h"
#include "link/wire_trace.h"
#include "report/run_report.h"

namespace zelmo {
namespace {

// Version, help and command-line errors: the status, or none for a run.
std::optional<int> AnswerWithoutRunning(const CommandLine& line, const std::string& progname) {
  switch (line.action) {
    case CommandLine::Action::kVersion:
      std::printf("%s\n", kVersionText);
      return kExitFailure;
    case CommandLine::Action::kHelp:
      std::fputs(kHelpText, stdout);
      return kExitSuccess;
    case CommandLine::Action::kBadValue:
      std::fprintf(stderr, "%s: invalid value '%s' for --%s\n", progname.c_str(),
                   line.bad_value.c_str(), line.bad_option.c_str());
      [[fallthrough]];
    case CommandLine::Action::kUsage:
      std::fputs(usage_string, stderr);
      return kExitFailure;
    case CommandLine::Action::kRun:
      break;
  }
  if (const auto refusal = SameFileRefusal(line, progname)) {
    std::fprintf(stderr, "%s\n", refusal->c_str());
    return kExitFailure;
  }
  return std::nullopt;
}

// The file read and checked, the files to write made ready, the link
// opened and the update run: its status; facts gathers what the report
// tells.
int Update(const CommandLine& line, int argc, char** argv, const std::string& progname,
           const Console& console, link::WireTrace::Time started, report::RunFacts& facts) {
  // 128 KiB: kept off the stack.
  static image::WordImage NewCode;
  const image::HexContent content =
      image::LoadHexFile(line.hex_file.c_str(), NewCode, console, line.ignore_checksums);
  // A check changes nothing, and must still compare a backup of a board
  // that reads back such words.
  if (!line.check) image::RefuseUnstorableCode(line.hex_file.c_str(), NewCode, console);
  report::TakeFileFingerprints(NewCode, content.eeprom(), facts);
  if (line.inspect) {
    return SummarizeFile(line.hex_file, NewCode, content, *facts.file_code_sha256, console);
  }
  // Files that cannot be written fail before any device is touched.
  if (const auto refusal = ExistingBackupRefusal(line, progname)) {
    FailSaying(FailedIn::kHost, console.err, "%s\n", refusal->c_str());
  }
  std::optional<link::WireTrace> trace;
  if (line.trace_file) {
    trace.emplace(*line.trace_file, started, WireLogHeaderOf(line, argc, argv));
    if (!trace->IsOpen()) throw RunFailure{PrintCannotWrite(console, line.trace_file->c_str())};
  }
  std::optional<driver::BoardBackup> backup;
  if (line.save_file) backup.emplace(*line.save_file, console);

  OpenedLink opened = OpenLink(line, progname, console);
  if (trace) opened.link->Watch(&*trace);
  link::RealClock clock;
  driver::Updater updater(NewCode, *opened.link, clock, console);
  driver::RunPlan plan = PlanRun(line, content);
  plan.handshake.on_first_silence = std::move(opened.on_first_silence);
  plan.backup = backup ? &*backup : nullptr;
  plan.before_change = [&] { ProtectChanges(progname, line.save_file); };
  plan.stop_requested = StopRequested;
  plan.stop_now = EndByStopSignal;
  // The tally is the board's story whichever way the run ends.
  struct Tallied {
    report::RunFacts& facts;
    const driver::Updater& updater;
    ~Tallied() { facts.tally = updater.Tally(); }
  } tallied{facts, updater};
  GuardStops();
  return updater.Run(plan);
}

void ReportRunning(image::ReplacementFile& file, report::RunFacts facts) {
  facts.running = true;
  if (const auto failed = file.Replace(report::FormatReport(facts))) throw RunFailure{*failed};
}

int Run(int argc, char** argv, link::WireTrace::Time started) {
  const Console console{.terminal = FacesTerminal(stdout)};
  IgnoreBrokenPipes();
  const CommandLine line = ParseCommandLine(argc, argv);
  const std::string progname = ProgramName(argc > 0 ? argv[0] : nullptr);
  if (const auto status = AnswerWithoutRunning(line, progname)) return *status;
  report::RunFacts facts = FactsOf(line);
  facts.time = report::ReportTime(std::chrono::system_clock::now());
  facts.pid = getpid();
  // Made first: every ending from here on is reported, a refused HEX file
  // too, and until then no earlier run's ending is read as this run's.
  std::optional<image::ReplacementFile> report_file;
  try {
    if (line.report_file) ReportRunning(report_file.emplace(*line.report_file, console), facts);
    facts.status = Update(line, argc, argv, progname, console, started, facts);
  } catch (const RunFailure& failure) {
    facts.status = failure.status;
    facts.message = failure.message;
    facts.refused = failure.where == FailedIn::kHexFile;
  }
  std::fflush(stdout);
  if (!report_file) return facts.status;
  facts.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return report_file->Replace(report::FormatReport(facts)) ? kExitFailure : facts.status;
}

}  // namespace
}  // namespace zelmo

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  zelmo::OpenClosedStandardDescriptors();
  // A log must be complete up to the moment a run is stopped, even in a pipe.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return zelmo::Run(argc, argv, started);
}
