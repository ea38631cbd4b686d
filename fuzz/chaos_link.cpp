/*
 * Sits between the updater and a simulated board during fuzzing. It checks each frame the updater
 * writes against what an updater may send, and it alters each reply the board queues using bytes
 * drawn from the fuzz input. Given records writes after CheckFrame and CheckEraseOrRun judge them
 * against the recorded frames_ and the erased_ flag. Answered tampers with replies and can turn
 * the link permanently silent. A broken rule ends the process through Violation.
 */
#include "fuzz/chaos_link.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "image/word_image.h"
#include "protocol/frames.h"

namespace zelmo::fuzz {
namespace {

using Frame = std::vector<std::uint8_t>;

using image::kApplicationEnd;
using image::kApplicationStart;
using protocol::kBlockWords;
// The number of block reads that cover the application region, which FollowsCompleteRead takes as
// the length of a complete read-back.
constexpr std::size_t kBlockReads = (kApplicationEnd - kApplicationStart) / kBlockWords;

// True only for a block-aligned address inside the application region, so a request can neither
// stray outside it nor straddle two blocks.
bool IsBlockAddress(std::uint8_t high, std::uint8_t low) {
  const unsigned address = protocol::WordFromWire(high, low);
  return address >= kApplicationStart && address < kApplicationEnd && address % kBlockWords == 0;
}

bool IsBlockWrite(const Frame& frame) {
  // The checksum covers every byte except the opcode and the trailing checksum byte itself;
  // IsKnownFrame has already checked the frame's length.
  const std::span<const std::uint8_t> covered(frame.begin() + 1, frame.end() - 1);
  return IsBlockAddress(frame[1], frame[2]) && protocol::FrameChecksum(covered) == frame.back();
}

bool IsKnownFrame(const Frame& frame, bool i2c) {
  // The sync and reset requests are matched whole, before the length check; the reset request is
  // known only on the serial link.
  if (frame == Frame(protocol::kSyncRequest.begin(), protocol::kSyncRequest.end())) return true;
  const Frame reset(protocol::kSerialResetRequest.begin(), protocol::kSerialResetRequest.end());
  if (!i2c && frame == reset) return true;
  // Every other frame must have exactly the length its first byte calls for; opcodes without a
  // case below are then accepted as they stand.
  if (frame.size() != protocol::RequestLength(frame.front())) return false;
  switch (frame.front()) {
    case protocol::kWriteEEPROMByte:
      return frame[2] < 64;
    case protocol::kReadCodeBlock:
      return IsBlockAddress(frame[1], frame[2]);
    case protocol::kWriteCodeBlock:
      return IsBlockWrite(frame);
    default:
      return true;
  }
}

}  // namespace

// Writes the broken rule to stderr and aborts, so the fuzzer records the input as a crash.
void Violation(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// Send-byte transfers are the link's own reset request, not the updater's.
void ChaosLink::Given(const sim::Transfer& transfer) {
  if (transfer.kind != sim::Transfer::Kind::kWrite) return;
  const Frame& frame = transfer.bytes;
  // The frame is checked before it is recorded, so frames_ still ends with the previous frame and
  // with the read-back that must lead up to an erase or run.
  CheckFrame(frame);
  frames_.push_back(frame);
  // The erase counts once it is sent, whatever the board answers, so later code writes pass the
  // write-before-erase rule.
  if (frame == Frame{protocol::kErase}) erased_ = true;
  // The cap is tested after recording, so even the frame that passes kMaxWrites has been checked.
  if (frames_.size() > kMaxWrites) throw ExchangeCapReached{};
}

void ChaosLink::CheckFrame(const Frame& frame) const {
  if (frame.empty() || !IsKnownFrame(frame, IsI2C())) Violation("unknown frame");
  if (!frames_.empty() && frames_.back() == Frame{protocol::kRun}) Violation("frame after run");
  if (frame.front() == protocol::kWriteCodeBlock && !erased_) Violation("write before erase");
  if (frame.size() == 1) CheckEraseOrRun(frame.front());
}

void ChaosLink::CheckEraseOrRun(std::uint8_t code) const {
  if (code != protocol::kErase && code != protocol::kRun) return;
  // A run that follows no change and a read of the entry block skips every read-back rule below.
  if (code == protocol::kRun && LeavesUnchangedBoardRunning()) return;
  if (!FollowsCompleteRead()) Violation("erase or run without a complete read-back");
  if (code == protocol::kErase && !read_back_differs()) Violation("erase of an equal board");
  // A run needs a prior erase or --start, and a read-back that differs is allowed only where
  // may_start_differing agrees.
  if (code == protocol::kRun &&
      ((!erased_ && !start_allowed) || (read_back_differs() && !may_start_differing()))) {
    Violation("run without a matching verification");
  }
}

// A run that changed nothing may start a board whose entry block it read.
bool ChaosLink::LeavesUnchangedBoardRunning() const {
  const auto changes = [](const Frame& frame) {
    const std::uint8_t code = frame.front();
    return code == protocol::kWriteCodeBlock || code == protocol::kErase ||
           code == protocol::kWriteEEPROMByte;
  };
  const Frame entry_read = {protocol::kReadCodeBlock, protocol::HighByte(kApplicationStart),
                            protocol::LowByte(kApplicationStart)};
  // Both tests scan every frame so far: one change anywhere rules this case out, while the entry
  // read may lie anywhere before it.
  return std::none_of(frames_.begin(), frames_.end(), changes) &&
         std::find(frames_.begin(), frames_.end(), entry_read) != frames_.end();
}

// The last 112 frames read the application region, 0x0200 up to 0x0FE0.
bool ChaosLink::FollowsCompleteRead() const {
  if (frames_.size() < kBlockReads) return false;
  std::uint16_t expected = kApplicationStart;
  // The first of the last kBlockReads frames must read kApplicationStart, and each following frame
  // the address kBlockWords words further on, with nothing in between.
  for (auto frame = frames_.end() - kBlockReads; frame != frames_.end(); ++frame) {
    const Frame read = {protocol::kReadCodeBlock, protocol::HighByte(expected),
                        protocol::LowByte(expected)};
    if (*frame != read) return false;
    expected += kBlockWords;
  }
  return true;
}

// What the fuzz input does to the reply the board just queued.
void ChaosLink::Answered(std::deque<std::uint8_t>& output) {
  // The action byte is drawn for every reply, even once silent, but amount is drawn only for a
  // non-empty reply.
  const std::uint8_t action = chaos_.Next();
  if (silent_) output.clear();
  if (output.empty()) return;
  const std::uint8_t amount = chaos_.Next();
  // Actions 0 to 3 and 11 leave the reply untouched.
  switch (action % 12) {
    case 4:
      output.clear();
      break;
    case 5:
      // Forcing the low bit keeps the mask non-zero, so the chosen byte always changes.
      output[amount % output.size()] ^= static_cast<std::uint8_t>(chaos_.Next() | 1U);
      break;
    case 6:
      // At least one byte is dropped, and the reply can end up empty. With 4 bytes and amount 6: 6
      // % 4 = 2, and 4 - 1 - 2 leaves 1 byte.
      output.resize(output.size() - 1 - amount % output.size());
      break;
    case 7:
      output.insert(output.end(), 1 + amount % 70, chaos_.Next());
      break;
    case 8:
      output.assign(1, protocol::kChecksumError);
      break;
    case 9:
      // Prepends 0 to 255 not-ready bytes ahead of the real reply.
      output.insert(output.begin(), amount, protocol::kNotReady);
      break;
    case 10:
      // From here on every reply is cleared, and Acknowledges answers at random.
      silent_ = true;
      output.clear();
      break;
    default:
      break;  // the reply as the board gave it
  }
}

}  // namespace zelmo::fuzz
