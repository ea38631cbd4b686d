#pragma once

namespace zelmo {

// A base for what owns a descriptor or a file, or stands for one thing
// behind a seam: such a thing is neither copied nor moved.
class NotCopied {
 public:
  NotCopied(const NotCopied&) = delete;
  NotCopied& operator=(const NotCopied&) = delete;
  NotCopied(NotCopied&&) = delete;
  NotCopied& operator=(NotCopied&&) = delete;

 protected:
  NotCopied() = default;
  ~NotCopied() = default;
};

}  // namespace zelmo
