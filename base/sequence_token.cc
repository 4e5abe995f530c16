#include "base/sequence_token.h"

#include <atomic>

namespace base {

namespace {
std::atomic<uint64_t> g_next_token{1};
// Read on every post; the initial-exec model skips the TLS lookup call.
// The library's thread-locals take about 120 bytes, which fits the static
// TLS reserve even when a host dlopens a library that links this one.
__attribute__((
    tls_model("initial-exec"))) thread_local SequenceToken t_current_token;
__attribute__((
    tls_model("initial-exec"))) thread_local SequenceToken t_thread_token;
}  // namespace

SequenceToken SequenceToken::Create() {
  return SequenceToken(g_next_token.fetch_add(1, std::memory_order_relaxed));
}

SequenceToken SequenceToken::GetForCurrentThread() {
  if (t_current_token.IsValid()) return t_current_token;
  // A plain thread is a sequence of its own.
  if (!t_thread_token.IsValid()) t_thread_token = Create();
  return t_thread_token;
}

ScopedSetSequenceTokenForCurrentThread::ScopedSetSequenceTokenForCurrentThread(
    const SequenceToken& token)
    : previous_(t_current_token) {
  t_current_token = token;
}

ScopedSetSequenceTokenForCurrentThread::
    ~ScopedSetSequenceTokenForCurrentThread() {
  t_current_token = previous_;
}

}  // namespace base
