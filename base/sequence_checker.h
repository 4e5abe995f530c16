// SequenceChecker: remembers the sequence it was created on (or first used
// on after DetachFromSequence()) and answers whether the caller is on it.
//
// The macros end the process when called on the wrong sequence, in every
// build type:
//
//   SEQUENCE_CHECKER(sequence_checker_);
//   DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
//
// DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE checks in debug builds only
// (DCHECK_IS_ON()), for paths taken once per message.
//
// ThreadChecker does the same for a thread.

#ifndef BASE_SEQUENCE_CHECKER_H_
#define BASE_SEQUENCE_CHECKER_H_

#include <thread>

#include "base/check.h"
#include "base/sequence_token.h"
#include "base/synchronization/lock.h"

namespace base {

class SequenceChecker {
 public:
  SequenceChecker();
  SequenceChecker(const SequenceChecker&) = delete;
  SequenceChecker& operator=(const SequenceChecker&) = delete;

  bool CalledOnValidSequence() const;
  // The next call binds the checker to the caller's sequence.
  void DetachFromSequence();

 private:
  mutable Lock lock_;
  mutable SequenceToken token_;
};

class ThreadChecker {
 public:
  ThreadChecker();
  ThreadChecker(const ThreadChecker&) = delete;
  ThreadChecker& operator=(const ThreadChecker&) = delete;

  bool CalledOnValidThread() const;
  void DetachFromThread();

 private:
  mutable Lock lock_;
  mutable std::thread::id id_;
};

}  // namespace base

#define SEQUENCE_CHECKER(name) ::base::SequenceChecker name
#define DCHECK_CALLED_ON_VALID_SEQUENCE(name) \
  CHECK((name).CalledOnValidSequence()) << "called on the wrong sequence "
#define DEBUG_CHECK_CALLED_ON_VALID_SEQUENCE(name) \
  DCHECK((name).CalledOnValidSequence()) << "called on the wrong sequence "
#define DETACH_FROM_SEQUENCE(name) (name).DetachFromSequence()
#define THREAD_CHECKER(name) ::base::ThreadChecker name
#define DCHECK_CALLED_ON_VALID_THREAD(name) \
  CHECK((name).CalledOnValidThread()) << "called on the wrong thread "
#define DETACH_FROM_THREAD(name) (name).DetachFromThread()

#endif  // BASE_SEQUENCE_CHECKER_H_
