// Process-wide state of the TEE stand-in: open contexts and sessions, the
// scripts of the test control, the call log and counters.

#ifndef PLATFORM_TEE_STANDIN_STATE_H_
#define PLATFORM_TEE_STANDIN_STATE_H_

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "platform/tee/tee_standin_control.h"
#include "platform/tee/trusted_app.h"

namespace tee_standin {

struct ScriptedFailure {
  Call call;
  TEEC_Result result;
  uint32_t origin;
  std::optional<uint32_t> command;
};

struct LengthOverride {
  uint32_t command;
  int param_index;
  uint32_t length;
};

// One open session. The mutex keeps the application's own state whole when
// one session is used from two threads at once.
struct OpenSession {
  uint64_t context;
  std::mutex mutex;
  std::unique_ptr<TrustedApp> app;
};

class StandinState {
 public:
  static StandinState& Get();

  // Each returns the scripted failure for the call, if one is due.
  std::optional<ScriptedFailure> TakeFailure(Call call,
                                             std::optional<uint32_t> command);
  std::optional<LengthOverride> TakeLengthOverride(uint32_t command);

  uint64_t AddContext();
  bool HasContext(uint64_t id);
  void RemoveContext(uint64_t id);

  uint64_t AddSession(uint64_t context, std::unique_ptr<TrustedApp> app);
  std::shared_ptr<OpenSession> FindSession(uint64_t id);
  void RemoveSession(uint64_t id);

  // Brackets one TEEC_InvokeCommand for the in-flight counters.
  void BeginCall();
  void EndCall();

  void Record(const CallRecord& record);
  std::chrono::microseconds latency();

  // Test control.
  void Reset();
  void AddFailure(const ScriptedFailure& failure);
  void AddLengthOverride(const LengthOverride& length_override);
  void SetLatency(std::chrono::microseconds latency);
  std::vector<CallRecord> CallLog();
  Counters GetCounters();

 private:
  std::mutex mutex_;
  uint64_t next_id_ = 1;
  std::set<uint64_t> contexts_;
  std::map<uint64_t, std::shared_ptr<OpenSession>> sessions_;
  std::deque<ScriptedFailure> failures_;
  std::deque<LengthOverride> length_overrides_;
  std::chrono::microseconds latency_{0};
  std::deque<CallRecord> log_;
  int calls_in_flight_ = 0;
  int max_calls_in_flight_ = 0;
};

}  // namespace tee_standin

#endif  // PLATFORM_TEE_STANDIN_STATE_H_
