#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "link/clock.h"

namespace zelmo::driver {

// The run's clock. A run pauses at least every 100 ms, in the handshake,
// in every response wait and while it waits for its port: each pause is
// first a moment to honour a stop that was asked for.
class PauseClock final : public link::Clock {
 public:
  PauseClock(link::Clock& clock, std::function<void()> before_pause)
      : clock_(clock), before_pause_(std::move(before_pause)) {}

  void Sleep(int milliseconds) override {
    before_pause_();
    clock_.Sleep(milliseconds);
  }
  std::int64_t NowMs() override { return clock_.NowMs(); }

 private:
  link::Clock& clock_;
  std::function<void()> before_pause_;
};

}  // namespace zelmo::driver
