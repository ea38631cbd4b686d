#pragma once

#include <string>

#include "base/console.h"
#include "image/hex_reader.h"
#include "image/word_image.h"

namespace zelmo {

// --inspect: what a run would make of a file it accepted, without a board:
// "FILE: N code blocks, M EEPROM bytes, code sha256 H", the blocks it
// would program, the EEPROM bytes the file holds and the fingerprint the
// report gives the file. Returns the status, 0.
int SummarizeFile(const std::string& name, const image::WordImage& NewCode,
                  const image::HexContent& content, const std::string& fingerprint,
                  const Console& console);

}  // namespace zelmo
