/*
 * Keeps the bookkeeping behind the TEE client calls in one process-wide object, with a single
 * mutex taken inside each method. Contexts are bare ids, while sessions map an id to a shared
 * application object. Scripted failures and length overrides are queues whose entries are used up
 * by the first call they match.
 */
#include "platform/tee/standin_state.h"

#include <algorithm>

namespace tee_standin {

StandinState& StandinState::Get() {
  // Never deleted, so threads still making calls during process exit do not meet a destroyed
  // object.
  static StandinState* state = new StandinState;
  return *state;
}

// Takes the oldest matching entry and removes it, so an entry added twice fails two calls. An
// entry without a command matches any command; one for command 3 is passed over when command 5
// asks and stays queued.
std::optional<ScriptedFailure> StandinState::TakeFailure(
    Call call, std::optional<uint32_t> command) {
  std::lock_guard lock(mutex_);
  for (auto it = failures_.begin(); it != failures_.end(); ++it) {
    if (it->call != call) continue;
    if (it->command && it->command != command) continue;
    ScriptedFailure failure = *it;
    failures_.erase(it);
    return failure;
  }
  return std::nullopt;
}

std::optional<LengthOverride> StandinState::TakeLengthOverride(
    uint32_t command) {
  std::lock_guard lock(mutex_);
  for (auto it = length_overrides_.begin(); it != length_overrides_.end();
       ++it) {
    if (it->command != command) continue;
    LengthOverride length_override = *it;
    length_overrides_.erase(it);
    return length_override;
  }
  return std::nullopt;
}

uint64_t StandinState::AddContext() {
  std::lock_guard lock(mutex_);
  // Contexts and sessions draw from the same counter, which starts at 1. The first context may be
  // 1 and its session 2, and 0 stays free to mean closed or never opened.
  uint64_t id = next_id_++;
  contexts_.insert(id);
  return id;
}

bool StandinState::HasContext(uint64_t id) {
  std::lock_guard lock(mutex_);
  return contexts_.count(id) != 0;
}

void StandinState::RemoveContext(uint64_t id) {
  std::lock_guard lock(mutex_);
  contexts_.erase(id);
}

uint64_t StandinState::AddSession(uint64_t context,
                                  std::unique_ptr<TrustedApp> app) {
  auto session = std::make_shared<OpenSession>();
  session->context = context;
  session->app = std::move(app);
  std::lock_guard lock(mutex_);
  uint64_t id = next_id_++;
  sessions_[id] = std::move(session);
  return id;
}

std::shared_ptr<OpenSession> StandinState::FindSession(uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

void StandinState::RemoveSession(uint64_t id) {
  // Declared outside the locked block so that, if this is the last reference, the application is
  // destroyed after the mutex is released.
  std::shared_ptr<OpenSession> session;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id);
    if (it == sessions_.end()) return;
    session = std::move(it->second);
    sessions_.erase(it);
  }
  // The application (and its keys) goes once no call uses it any more.
}

void StandinState::BeginCall() {
  std::lock_guard lock(mutex_);
  ++calls_in_flight_;
  max_calls_in_flight_ = std::max(max_calls_in_flight_, calls_in_flight_);
}

void StandinState::EndCall() {
  std::lock_guard lock(mutex_);
  --calls_in_flight_;
}

void StandinState::Record(const CallRecord& record) {
  std::lock_guard lock(mutex_);
  // At the limit the oldest record makes room, so the log holds the latest calls.
  if (log_.size() == kCallLogSize) log_.pop_front();
  log_.push_back(record);
}

std::chrono::microseconds StandinState::latency() {
  std::lock_guard lock(mutex_);
  return latency_;
}

// Clears scripts, latency and log but leaves open contexts, sessions and the id counter alone. The
// peak restarts from the calls running now: with two in flight it becomes 2, not 0.
void StandinState::Reset() {
  std::lock_guard lock(mutex_);
  failures_.clear();
  length_overrides_.clear();
  latency_ = std::chrono::microseconds(0);
  log_.clear();
  max_calls_in_flight_ = calls_in_flight_;
}

void StandinState::AddFailure(const ScriptedFailure& failure) {
  std::lock_guard lock(mutex_);
  failures_.push_back(failure);
}

void StandinState::AddLengthOverride(const LengthOverride& length_override) {
  std::lock_guard lock(mutex_);
  length_overrides_.push_back(length_override);
}

void StandinState::SetLatency(std::chrono::microseconds latency) {
  std::lock_guard lock(mutex_);
  latency_ = latency;
}

std::vector<CallRecord> StandinState::CallLog() {
  std::lock_guard lock(mutex_);
  return std::vector<CallRecord>(log_.begin(), log_.end());
}

Counters StandinState::GetCounters() {
  // One lock over all four reads makes the counters a consistent snapshot.
  std::lock_guard lock(mutex_);
  Counters counters;
  counters.open_contexts = static_cast<int>(contexts_.size());
  counters.open_sessions = static_cast<int>(sessions_.size());
  counters.calls_in_flight = calls_in_flight_;
  counters.max_calls_in_flight = max_calls_in_flight_;
  return counters;
}

}  // namespace tee_standin
