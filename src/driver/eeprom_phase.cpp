#include <cstdio>

#include "driver/updater.h"

namespace zelmo::driver {

// A try's first read of the EEPROM is also the proof that the board is the
// one the run began with.
void Updater::ReadEEPROM() {
  Request(protocol::BuildReadEEPROM);
  if (Wait(try_->EEPROM, protocol::kBlockBytes, protocol::kReadBudget) == 0) {
    Fail("Timeout reading EEPROM");
  }
  if (!try_->eeprom_read && !first_board_.SameAs(try_->EEPROM)) AnotherBoard();
  try_->eeprom_read = true;
  tally_.board_eeprom = try_->EEPROM;
}

Difference Updater::CompareEEPROM() const {
  return Difference::Find(0, image::kEEPROMSize, [this](std::size_t k) {
    return try_->EEPROM[k] != image::EEPROMByte(NewCode, k);
  });
}

bool Updater::ReadAndCheckEEPROM() {
  ReadEEPROM();
  return CompareEEPROM().count == 0;
}

// A region the file does not hold is read only for a backup, or by a later
// try to prove the board. The check, the backup and the phase share one
// read: a backup's stands in for the phase's. A difference is named where
// it is not written.
bool Updater::EEPROMDiffers(bool read_anyway) {
  const bool proof = tally_.tries > 1 && first_board_.Known();
  if ((plan_->file_has_eeprom || read_anyway || proof) && !try_->eeprom_read) {
    Say("Reading EEPROM from PIC");
    ReadEEPROM();
  }
  if (!plan_->file_has_eeprom) {
    Say("No EEPROM data in the file; the EEPROM is left as it is");
    return false;
  }
  const Difference difference = CompareEEPROM();
  if (difference.count == 0) {
    Say("EEPROM is up to date");
  } else if (plan_->check || plan_->keep_eeprom) {
    Display().Print("EEPROM differs in %d of 64 bytes, the first at offset 0x%02zx\n",
                    difference.count, difference.first);
  }
  return difference.count > 0;
}

// Only the bytes that differ are written: every write wears the cell.
void Updater::WriteDifferingEEPROMBytes() {
  for (std::size_t k = 0; k < image::kEEPROMSize; ++k) {
    const std::uint8_t wanted = image::EEPROMByte(NewCode, k);
    if (try_->EEPROM[k] == wanted) continue;
    Changing();
    first_board_.Writing(k);
    tally_.board_eeprom.reset();
    Request(protocol::BuildWriteEEPROMByte, wanted, static_cast<std::uint8_t>(k));
    Answer(protocol::kEEPROMWriteBudget, "Timeout updating EEPROM");  // its value says nothing
    ++tally_.eeprom_bytes_written;
  }
}

// The EEPROM holds the station's settings: a file without EEPROM data, or
// --keep-eeprom, leaves them as they are.
void Updater::UpdateEEPROM() {
  if (EEPROMDiffers(false)) {
    if (plan_->keep_eeprom) {
      Say("EEPROM kept as it is");
    } else {
      Say("Updating EEPROM");
      WriteDifferingEEPROMBytes();
      Say("Verifying EEPROM");
      if (!ReadAndCheckEEPROM()) Fail("EEPROM update failed");
      Say("EEPROM ok");
    }
  }
  std::fflush(console_.out);
}

}  // namespace zelmo::driver
