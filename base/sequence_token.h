// SequenceToken: the identity of the sequence running on this thread.
//
// A thread that runs a task executor is one sequence for its whole life; a
// thread-pool worker takes the token of the sequence whose task it runs; any
// other thread is a sequence of its own.

#ifndef BASE_SEQUENCE_TOKEN_H_
#define BASE_SEQUENCE_TOKEN_H_

#include <cstdint>

namespace base {

class SequenceToken {
 public:
  SequenceToken() = default;  // Invalid.

  static SequenceToken Create();
  static SequenceToken GetForCurrentThread();

  bool IsValid() const { return token_ != 0; }
  bool operator==(const SequenceToken&) const = default;

 private:
  explicit SequenceToken(uint64_t token) : token_(token) {}
  uint64_t token_ = 0;
};

// Makes |token| the current sequence of this thread while alive.
class ScopedSetSequenceTokenForCurrentThread {
 public:
  explicit ScopedSetSequenceTokenForCurrentThread(const SequenceToken& token);
  ScopedSetSequenceTokenForCurrentThread(
      const ScopedSetSequenceTokenForCurrentThread&) = delete;
  ScopedSetSequenceTokenForCurrentThread& operator=(
      const ScopedSetSequenceTokenForCurrentThread&) = delete;
  ~ScopedSetSequenceTokenForCurrentThread();

 private:
  SequenceToken previous_;
};

}  // namespace base

#endif  // BASE_SEQUENCE_TOKEN_H_
