#pragma once

#include <cstdint>

#include "base/not_copied.h"

namespace zelmo::link {

// The fixed pauses of the protocol go through a clock so that tests can
// count them without spending them.
class Clock : NotCopied {
 public:
  virtual ~Clock() = default;

  virtual void Sleep(int milliseconds) = 0;
  virtual std::int64_t NowMs() = 0;
};

class RealClock final : public Clock {
 public:
  void Sleep(int milliseconds) override;
  std::int64_t NowMs() override;
};

}  // namespace zelmo::link
