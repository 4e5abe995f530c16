/*
 * Both checkers hold an identity under a lock, and an empty identity makes the next check bind to
 * its caller and pass.
 */
#include "base/sequence_checker.h"

namespace base {

SequenceChecker::SequenceChecker()
    : token_(SequenceToken::GetForCurrentThread()) {}

bool SequenceChecker::CalledOnValidSequence() const {
  AutoLock lock(lock_);
  const SequenceToken current = SequenceToken::GetForCurrentThread();
  // An invalid token marks a detached checker, so this const query claims the current sequence and
  // then compares equal.
  if (!token_.IsValid()) token_ = current;
  return token_ == current;
}

void SequenceChecker::DetachFromSequence() {
  AutoLock lock(lock_);
  token_ = SequenceToken();
}

ThreadChecker::ThreadChecker() : id_(std::this_thread::get_id()) {}

bool ThreadChecker::CalledOnValidThread() const {
  AutoLock lock(lock_);
  if (id_ == std::thread::id()) id_ = std::this_thread::get_id();
  return id_ == std::this_thread::get_id();
}

void ThreadChecker::DetachFromThread() {
  AutoLock lock(lock_);
  id_ = std::thread::id();
}

}  // namespace base
