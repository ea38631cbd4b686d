#include <cstdio>

#include "driver/updater.h"

namespace zelmo::driver {
namespace {

constexpr std::uint16_t kBlockStep = protocol::kBlockWords;
constexpr int kApplicationBlocks = (image::kApplicationEnd - image::kApplicationStart) / kBlockStep;

}  // namespace

// All 112 blocks are read before any comparison.
void Updater::ReadCode() {
  Display().BeginPhase(kApplicationBlocks);
  for (std::uint16_t address = image::kApplicationStart; address < image::kApplicationEnd;
       address += kBlockStep) {
    Request(protocol::BuildReadCodeBlock, address);
    const auto into = std::span<std::uint8_t>(try_->OldCode).subspan(2 * std::size_t{address});
    if (Wait(into, protocol::kBlockBytes, protocol::kReadBudget) == 0) Fail("Timeout reading code");
    if (address == image::kApplicationStart && !tally_.wrote) entry_holds_code_ = HoldsEntryBlock();
    Display().Show(address, true);
  }
  try_->code_read = true;
  auto& words = tally_.board_code.emplace();
  for (std::uint16_t a = image::kApplicationStart; a < image::kApplicationEnd; ++a) {
    words.push_back(OldCodeWord(a));
  }
}

Difference Updater::CompareCode() const {
  return Difference::Find(image::kApplicationStart, image::kApplicationEnd, [this](std::size_t a) {
    return OldCodeWord(static_cast<std::uint16_t>(a)) != NewCode[a];
  });
}

bool Updater::ReadAndCheck() {
  ReadCode();
  return CompareCode().count == 0;
}

// As the EEPROM's: read only for a backup where the file holds none, one
// read shared by the check, the backup and the phase.
bool Updater::CodeDiffers(bool read_anyway) {
  if ((plan_->file_has_application || read_anyway) && !try_->code_read) {
    Say("Reading Code from PIC");
    ReadCode();
  }
  if (!plan_->file_has_application) {
    Display().Line("No application code in the file; the application region is left as it is\n");
    return false;
  }
  const Difference difference = CompareCode();
  if (difference.count == 0) {
    Display().Line("Code is up to date\n");
  } else if (plan_->check) {
    Display().Line(Formatted("Code differs in %d words, the first at 0x%04zx\n", difference.count,
                             difference.first));
  }
  return difference.count > 0;
}

// The bootloader answers a garbled frame with a checksum error; the same
// frame goes again until it is taken.
void Updater::WriteUntilAccepted(const protocol::WriteFrame& frame) {
  for (;;) {
    Send(frame);
    if (Answer(protocol::kCodeWriteBudget, "Timeout writing to Flash") !=
        protocol::kChecksumError) {
      ++tally_.blocks_written;
      return;
    }
    Say("Checksum Error transfering data to TNC");
  }
}

std::span<const std::uint16_t, protocol::kBlockWords> Updater::BlockWords(
    std::uint16_t address) const {
  return std::span<const std::uint16_t>(NewCode).subspan(address).first<protocol::kBlockWords>();
}

// Top down from the end of the region, so that the entry block at 0x0200
// is the last one written: an update that is cut short leaves it blank.
// Blocks that are blank in the image stay as the erase left them.
void Updater::ProgramBlocks() {
  Display().BeginPhase(image::BlocksToProgram(NewCode));
  protocol::WriteFrame frame{};
  std::uint16_t FlashAddr = image::kApplicationEnd;
  do {
    FlashAddr -= kBlockStep;
    if (image::BlankBlock(NewCode, FlashAddr)) continue;
    protocol::BuildWriteCodeBlock(frame, FlashAddr, BlockWords(FlashAddr));
    Display().Show(FlashAddr, false);
    WriteUntilAccepted(frame);
  } while (FlashAddr > image::kApplicationStart);
}

// A file without application code leaves the region as it is. A board
// that an earlier try began to change is started when found up to date:
// a run that changed the board always ends with its firmware running.
int Updater::UpdateCode() {
  if (!CodeDiffers(false)) {
    if (plan_->file_has_application && (plan_->start || try_->changed_before)) StartFirmware();
    return Done(kExitSuccess);
  }
  Display().Line("Code is out of date, updating\nErasing...\n");
  Changing();
  Request(protocol::BuildErase);
  Answer(protocol::kEraseBudget, "Timeout Erasing");  // its value says nothing
  Display().Text("Erase Complete\nProgramming...\n");
  ProgramBlocks();
  Say("\nProgramming Complete - Verifying Code");
  return VerifyCode();
}

// Silent when no try follows, as it has always been.
int Updater::VerifyCode() {
  if (!ReadAndCheck()) {
    const std::string text = Formatted("Code verification failed at 0x%04zx", CompareCode().first);
    if (plan_->retries > 0) Fail(text);
    std::fflush(console_.out);
    throw RunFailure{text, FailedIn::kBoard, Retry::kOnceAnswered};
  }
  StartFirmware("Verified OK");
  return Done(kExitSuccess);
}

}  // namespace zelmo::driver
