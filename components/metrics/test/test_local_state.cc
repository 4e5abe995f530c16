/*
 * Runs a preference service over a temporary file and rebuilds it on request, so that a test sees
 * what survives a restart. Each teardown keeps one order: commit, drop the service, then run the
 * tasks still queued.
 */
#include "components/metrics/test/test_local_state.h"

#include <utility>

#include "base/check.h"
#include "base/files/file_util.h"
#include "base/run_loop.h"
#include "base/task/sequenced_task_runner.h"
#include "components/prefs/pref_registry.h"
#include "components/prefs/pref_service.h"
#include "components/prefs/pref_service_factory.h"

namespace ondrel {

TestLocalState::TestLocalState(Registration register_prefs)
    : register_prefs_(std::move(register_prefs)) {
  CHECK(dir_.CreateUniqueTempDir());
  path_ = dir_.GetPath().Append(".yarnet.conf");
  Create();
}

TestLocalState::~TestLocalState() {
  Commit();
  prefs_.reset();
  base::RunLoop().RunUntilIdle();
}

void TestLocalState::Create() {
  PrefServiceFactory factory;
  factory.SetUserPrefsFile(path_,
                           base::SequencedTaskRunner::GetCurrentDefault());
  auto registry = base::MakeRefCounted<PrefRegistry>();
  register_prefs_.Run(registry.get());
  prefs_ = factory.Create(std::move(registry));
}

void TestLocalState::Commit() {
  prefs_->CommitPendingWrite();
  // The service got this thread's own task runner for its file, so work posted there runs only
  // when the loop does.
  base::RunLoop().RunUntilIdle();
}

void TestLocalState::Restart() {
  Commit();
  prefs_.reset();
  base::RunLoop().RunUntilIdle();
  Create();
}

std::string TestLocalState::CommitAndRead() {
  Commit();
  std::string contents;
  // Not valid JSON, so a test can tell a missing file from an empty one.
  if (!base::ReadFileToString(path_, &contents)) return "<missing>";
  return contents;
}

void TestLocalState::RestartWithFile(const std::string& json) {
  Commit();
  prefs_.reset();
  base::RunLoop().RunUntilIdle();
  // Written only after the old service is gone and its tasks have run, so that no late write
  // replaces |json|.
  CHECK(base::WriteFile(path_, json));
  Create();
}

}  // namespace ondrel
