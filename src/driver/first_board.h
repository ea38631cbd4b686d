#pragma once

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <optional>
#include <span>

#include "image/word_image.h"

namespace zelmo::driver {

// What tells the board a run began with from another one met behind the
// same port by a later try (a USB adapter that came back as another, a
// cable moved to the next node): its EEPROM as the run first read it
// whole, but for the bytes the run has sent writes for since.
class FirstBoard {
 public:
  using EEPROMBytes = std::span<const std::uint8_t, image::kEEPROMSize>;

  // A whole read of the EEPROM: the run's first is kept; a later one is
  // the same board when every byte not written since reads as it did.
  [[nodiscard]] bool SameAs(EEPROMBytes eeprom) {
    if (!first_) {
      std::copy(eeprom.begin(), eeprom.end(), first_.emplace().begin());
      return true;
    }
    for (std::size_t k = 0; k < eeprom.size(); ++k) {
      if (!written_[k] && eeprom[k] != (*first_)[k]) return false;
    }
    return true;
  }
  void Writing(std::size_t offset) { written_.set(offset); }
  [[nodiscard]] bool Known() const { return first_.has_value(); }

 private:
  std::optional<std::array<std::uint8_t, image::kEEPROMSize>> first_;
  std::bitset<image::kEEPROMSize> written_;
};

}  // namespace zelmo::driver
