/*
 * Sorts closed logs into two LogQueue objects and shows them to the sender as one store.
 * StageNextLog chooses a queue; the staged accessors, the discard and the mark-as-sent call then
 * find it again by asking which queue has a staged log, so the choice itself is not recorded. With
 * nothing staged they fall through to the ongoing queue.
 */
#include "components/metrics/pending_log_store.h"

#include <memory>

#include "components/prefs/pref_registry.h"

namespace ondrel {

// The third limit caps one log's compressed size. The 0 given to the initial queue means no cap,
// so a large previous-session log survives a trim that would drop it from the ongoing queue.
PendingLogStore::PendingLogStore(PrefService* local_state,
                                 const StorageLimits& limits,
                                 const std::string& signing_key)
    : initial_(std::make_unique<LogQueueMetrics>(), local_state,
               kInitialLogsPref, kInitialLogsMetadataPref,
               {limits.initial_min_count, limits.initial_min_bytes, 0},
               signing_key),
      ongoing_(std::make_unique<LogQueueMetrics>(), local_state,
               kOngoingLogsPref, kOngoingLogsMetadataPref,
               {limits.ongoing_min_count, limits.ongoing_min_bytes,
                limits.max_ongoing_log_size},
               signing_key) {}

PendingLogStore::~PendingLogStore() = default;

// static
void PendingLogStore::RegisterPrefs(PrefRegistry* registry) {
  registry->RegisterList(kInitialLogsPref);
  registry->RegisterList(kOngoingLogsPref);
  registry->RegisterDictionary(kInitialLogsMetadataPref);
  registry->RegisterDictionary(kOngoingLogsMetadataPref);
}

void PendingLogStore::StoreLog(const std::string& log_data, LogKind kind,
                               std::optional<int32_t> samples_count) {
  LogQueue& queue = kind == LogKind::kPreviousSession ? initial_ : ongoing_;
  queue.StoreLog(log_data, samples_count);
}

bool PendingLogStore::has_unsent_logs() const {
  return initial_.has_unsent_logs() || ongoing_.has_unsent_logs();
}

bool PendingLogStore::has_staged_log() const {
  return initial_.has_staged_log() || ongoing_.has_staged_log();
}

const LogQueue& PendingLogStore::staged_queue() const {
  return initial_.has_staged_log() ? initial_ : ongoing_;
}

LogQueue& PendingLogStore::staged_queue() {
  return initial_.has_staged_log() ? initial_ : ongoing_;
}

const std::string& PendingLogStore::staged_log() const {
  return staged_queue().staged_log();
}

const std::string& PendingLogStore::staged_log_hash() const {
  return staged_queue().staged_log_hash();
}

const std::string& PendingLogStore::staged_log_signature() const {
  return staged_queue().staged_log_signature();
}

void PendingLogStore::StageNextLog() {
  // Discard a staged ongoing log before staging again: if a previous-session log has arrived
  // meanwhile, both queues would hold a staged log and staged_queue() would answer for the initial
  // one.
  if (initial_.has_unsent_logs()) {
    initial_.StageNextLog();
  } else {
    ongoing_.StageNextLog();
  }
}

void PendingLogStore::DiscardStagedLog() { staged_queue().DiscardStagedLog(); }

void PendingLogStore::MarkStagedLogAsSent() {
  staged_queue().MarkStagedLogAsSent();
}

void PendingLogStore::TrimAndPersistUnsentLogs() {
  if (!loaded_) return;
  initial_.TrimAndPersistUnsentLogs();
  ongoing_.TrimAndPersistUnsentLogs();
}

void PendingLogStore::LoadPersistedUnsentLogs() {
  initial_.LoadPersistedUnsentLogs();
  ongoing_.LoadPersistedUnsentLogs();
  // Set after both queues have read their lists; from here on trimming may write them.
  loaded_ = true;
}

}  // namespace ondrel
