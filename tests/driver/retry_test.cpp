// A passing fault costs a try, not the run: each try is what a new run of
// the same command would do against the board as the try before left it.

#include <gtest/gtest.h>

#include "update_bench.h"
#include "wire_frames.h"

namespace zelmo::testing {
namespace {

// The frames of each try from its sync request on.
std::vector<std::vector<Bytes>> Tries(const std::vector<Bytes>& frames) {
  const Bytes reset(protocol::kSerialResetRequest.begin(), protocol::kSerialResetRequest.end());
  std::vector<std::vector<Bytes>> tries;
  for (const Bytes& frame : frames) {
    if (frame == reset) continue;
    if (frame == Bytes(protocol::kSyncRequest.begin(), protocol::kSyncRequest.end())) {
      tries.emplace_back();
    }
    if (!tries.empty()) tries.back().push_back(frame);
  }
  return tries;
}

// What the port leads to once it is back: the board the run began with,
// or another one, told apart by its EEPROM or by its USB adapter.
enum class Behind { kSame, kOtherEEPROM, kOtherAdapter };

TEST(Retries, EachTryIsARunAgainstTheBoardAsItIs) {
  const std::string kGone = "0520\r/dev/ttySIM0 went away\n";
  const std::string kWaiting = "Trying again (1 of 2)\nWaiting for /dev/ttySIM0 to come back\n";
  const std::string kAnother = "/dev/ttySIM0 came back with another board";
  const sim::Faults kMissedWrite{.silent_request = 0x01, .silent_from = 1, .silent_count = 1};
  const sim::Faults kBackSoon{.vanish_after = 30, .back_after_opens = 25};
  const struct {
    const char* name;
    sim::Faults faults;
    bool i2c;
    int status, tries;
    std::string failure;  // the first try's last text
    Behind behind = Behind::kSame;
    const char* stop_at = nullptr;  // a stop is asked for once the output holds this
  } cases[] = {
      // clang-format off
      {"reply missed while programming", kMissedWrite, false, 0, 2, "0400\rTimeout writing to Flash\n"},
      {"failed transfer while programming", {.i2c_fail_after = 7235, .i2c_fail_count = 1}, true, 0, 2,
       "0400\r"},
      {"verification failed once", {.bad_word = 0x0211, .bad_word_reads = 1}, false, 0, 2,
       "Code verification failed at 0x0211\n"},
      {"timeout in the first code read", {.silent_request = 0x02, .silent_from = 5, .silent_count = 1},
       false, 0, 2, "0280\rTimeout reading code\n"},
      {"faults outlasting the tries", {.silent_request = 0x01, .silent_from = 1}, false, 1, 3,
       "0400\rTimeout writing to Flash\n"},
      {"the port back soon", kBackSoon, false, 0, 2, kGone},
      {"the port gone for good", {.vanish_after = 30}, false, 1, 1,
       kGone + kWaiting + "/dev/ttySIM0 did not come back\n"},
      {"the port back with another board", kBackSoon, false, 1, 2, kGone, Behind::kOtherEEPROM},
      {"the port back on another adapter", kBackSoon, false, 1, 1, kGone + kWaiting + kAnother + "\n",
       Behind::kOtherAdapter},
      {"a packet as the sync's answer", {.stale_bytes = {0x32, 0x3F}}, false, 0, 2,
       "Sending Reset Request\n"},
      {"a stop asked for once the board changes", kMissedWrite, false, 1, 1,
       "0400\rTimeout writing to Flash\n", Behind::kSame, "Erase Complete"},
      {"a stop while the port is away, the board half written",
       {.vanish_after = 117, .back_after_opens = 25}, false, 1, 1,
       "0fe0\r/dev/ttySIM0 went away\n" + kWaiting, Behind::kSame, "Waiting for"},
      // clang-format on
  };
  for (const auto& c : cases) {
    const auto prepared = [&c](UpdateBench& bench) {
      bench.SetBlock(0x0FE0, 0x0100);
      bench.SetBlock(0x0400, 0x0200);
      bench.SetBlock(0x0200, 0x0300);
    };
    UpdateBench bench(c.faults, c.i2c);
    prepared(bench);
    // Asked as the port comes back: the board or the adapter behind it changes.
    bench.link.Identify([&bench, &c, asked = 0]() mutable -> std::optional<std::string> {
      if (++asked > 1 && c.behind == Behind::kOtherEEPROM) bench.board.SetEEPROMByte(3, 0x99);
      return c.behind == Behind::kOtherAdapter && asked > 1 ? "0403:6001 at 1-1.3" : "at 1-1.2";
    });
    int stops = 0;
    driver::RunPlan plan{.retries = 2, .stop_now = [&stops] { ++stops; }};
    if (c.stop_at) {
      plan.stop_requested = [&bench, &c] {
        return bench.console.Out().find(c.stop_at) != std::string::npos;
      };
    }
    const Outcome outcome = bench.Run(plan);
    EXPECT_EQ(outcome.status, c.status) << c.name;
    EXPECT_EQ(outcome.tally.tries, c.tries) << c.name;
    const std::string err = c.i2c ? "poll failed: No such device or address\n" : "";
    EXPECT_EQ(outcome.err, err) << c.name;
    EXPECT_NE(outcome.out.find(c.failure + (c.tries > 1 ? "Trying again (1 of 2)\n" : "")),
              std::string::npos)
        << c.name << outcome.out;
    EXPECT_EQ(outcome.out.find("Trying again (3 of 2)"), std::string::npos) << c.name;
    // Only a stop asked for while the run waits for its port ends it at once.
    EXPECT_EQ(stops, c.stop_at && std::string(c.stop_at) == "Waiting for" ? 1 : 0) << c.name;
    const auto tries = Tries(bench.Writes());
    ASSERT_EQ(tries.size(), static_cast<std::size_t>(c.tries)) << c.name;
    if (c.status == 0) {
      for (std::size_t a = 0x0200; a < 0x1000; ++a)
        ASSERT_EQ(bench.board.FlashWord(a), (*bench.image)[a]) << c.name << a;
      EXPECT_TRUE(bench.board.Started()) << c.name;
    }
    if (c.behind != Behind::kSame) {
      // Only reads reached either board, and neither was started.
      for (const int code : {0x01, 0x04, 0x08, 0x20})
        EXPECT_EQ(CountCommand(bench.Writes(), static_cast<std::uint8_t>(code)), 0U) << c.name;
      EXPECT_EQ(outcome.message, kAnother) << c.name;
      EXPECT_TRUE(outcome.out.ends_with(kAnother + "\n")) << c.name;
      continue;
    }
    if (c.tries < 2) continue;
    // The second try against the board as a run without retries leaves it.
    UpdateBench first(c.faults, c.i2c);
    prepared(first);
    first.Run();
    UpdateBench again(first.board, c.i2c);
    again.board.Output().clear();  // what the try drops before its handshake
    again.board.PlugIn();          // a new run finds the port back
    prepared(again);
    again.Run();
    std::vector<Bytes> expected = Tries(again.Writes()).at(0);
    // A board that an earlier try changed is started even when found current.
    if (expected.back() != Bytes{protocol::kRun}) expected.push_back({protocol::kRun});
    if (c.status != 0) expected.pop_back();
    EXPECT_EQ(tries[1], expected) << c.name;
  }
}

// A bootloader that answered before and is silent now will not answer a
// fourth time: nobody may be watching, so the run ends by itself, after
// --attempts where it was given.
TEST(Retries, ALaterTryGivesUpAfterThreeHandshakesOrItsAttempts) {
  for (const int attempts : {0, 2}) {
    UpdateBench bench({.silent_request = protocol::kFrameStart,
                       .silent_from = 1,
                       .bad_word = 0x0211,
                       .bad_word_reads = 1});
    bench.SetBlock(0x0200, 0x0300);
    const Outcome outcome = bench.Run({.handshake = {.attempts = attempts}, .retries = 2});
    const std::string after = attempts == 0 ? "3" : "2";
    EXPECT_TRUE(outcome.status == 1 && outcome.tally.tries == 2 &&
                outcome.out.ends_with("Request\nNo answer from the bootloader after " + after +
                                      " attempts\n"))
        << outcome.out;
  }
}

}  // namespace
}  // namespace zelmo::testing
