/*
 * Prints the one-line --inspect summary of an accepted file and returns success.
 */
#include "app/file_summary.h"

#include <bit>
#include <cstdio>

#include "base/run_failure.h"

namespace zelmo {

int SummarizeFile(const std::string& name, const image::WordImage& NewCode,
                  const image::HexContent& content, const std::string& fingerprint,
                  const Console& console) {
  // The EEPROM count is the number of set bits in eeprom_bytes.
  std::fprintf(console.out, "%s: %d code blocks, %d EEPROM bytes, code sha256 %s\n", name.c_str(),
               image::BlocksToProgram(NewCode), std::popcount(content.eeprom_bytes),
               fingerprint.c_str());
  return kExitSuccess;
}

}  // namespace zelmo
