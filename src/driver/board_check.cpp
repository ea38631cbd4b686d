#include <cstdint>
#include <cstdio>

#include "driver/updater.h"

namespace zelmo::driver {

// Programming goes from the top down, so the entry block is the last one
// written: an interrupted update, like an erased board, leaves it blank.
bool Updater::HoldsEntryBlock() const {
  const std::uint16_t entry = image::kApplicationStart;
  for (std::uint16_t a = entry; a < entry + protocol::kBlockWords; ++a) {
    if (OldCodeWord(a) != image::kBlankWord) return true;
  }
  return false;
}

// Only read requests go out, and the run request where --start asks for
// it: a check leaves the board running the firmware it holds, whether or
// not it is the file's, but never an interrupted update. Each region the
// file holds is compared; one it does not hold counts as equal.
int Updater::CheckBoard() {
  const bool backup = plan_->backup != nullptr;
  const bool eeprom_equal = !EEPROMDiffers(backup) || plan_->keep_eeprom;
  const bool code_equal = !CodeDiffers(backup);
  if (backup) {
    plan_->backup->Save(*Snapshot());
    Display().Print("Saved %s\n", plan_->backup->Path().c_str());
  }
  if (plan_->start && plan_->file_has_application) {
    if (code_equal || HoldsEntryBlock()) {
      StartFirmware();
    } else {
      Say("Not started: the board holds no complete firmware");
    }
  }
  return Done(eeprom_equal && code_equal ? kExitSuccess : kExitDiffers);
}

}  // namespace zelmo::driver
