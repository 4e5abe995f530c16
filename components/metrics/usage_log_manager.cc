/*
 * Moves ownership of logs between a current and a paused slot, and seals, serialises and stores
 * the current one when it is finished.
 */
#include "components/metrics/usage_log_manager.h"

#include <string>
#include <utility>

#include "components/metrics/pending_log_store.h"

namespace ondrel {

UsageLogManager::UsageLogManager() = default;
UsageLogManager::~UsageLogManager() = default;

void UsageLogManager::BeginLog(std::unique_ptr<UsageLog> log) {
  current_ = std::move(log);
}

// Leaves current_ null. The paused slot holds one log: a second pause before ResumePausedLog
// replaces it.
void UsageLogManager::PauseCurrentLog() { paused_ = std::move(current_); }

void UsageLogManager::ResumePausedLog() { current_ = std::move(paused_); }

void UsageLogManager::FinishCurrentLog(PendingLogStore* store) {
  if (!current_) return;
  current_->SealLog();
  std::string encoded;
  current_->EncodeLog(&encoded);
  if (!encoded.empty()) {
    store->StoreLog(encoded, current_->kind(), current_->samples_count());
  }
  current_.reset();
}

}  // namespace ondrel
