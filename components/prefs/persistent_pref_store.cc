/*
 * Fallbacks for stores that track no subpaths and defer no writes: a subpath report is widened to
 * its whole key, and a commit completes at once.
 */
#include "components/prefs/persistent_pref_store.h"

#include <utility>

#include "base/location.h"
#include "base/task/sequenced_task_runner.h"

void PersistentPrefStore::ReportSubpathsChanged(
    std::string_view key, const std::set<std::vector<std::string>>& subpaths,
    uint32_t flags) {
  ReportValueChanged(key, flags);
}

void PersistentPrefStore::CommitPendingWrite(
    base::OnceClosure reply_callback, base::OnceClosure synchronous_done) {
  // Nothing is pending in a store that does not write.
  if (synchronous_done) std::move(synchronous_done).Run();
  if (reply_callback) {
    // Posted, so the reply never runs inside this call.
    base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
        FROM_HERE, std::move(reply_callback));
  }
}
