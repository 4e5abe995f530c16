// A preference service over a real preference file in a temporary
// directory, that a test can restart: Restart writes the file, drops the
// service and reads the file again, as the next run of the daemon would.
// Needs a TaskEnvironment on the test's thread.

#ifndef COMPONENTS_METRICS_TEST_TEST_LOCAL_STATE_H_
#define COMPONENTS_METRICS_TEST_TEST_LOCAL_STATE_H_

#include <memory>
#include <string>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/test/scoped_temp_dir.h"

class PrefRegistry;
class PrefService;

namespace ondrel {

class TestLocalState {
 public:
  using Registration = base::RepeatingCallback<void(PrefRegistry*)>;

  // |register_prefs| runs on each new registry.
  explicit TestLocalState(Registration register_prefs);
  ~TestLocalState();

  PrefService* get() { return prefs_.get(); }
  PrefService* operator->() { return prefs_.get(); }

  // Writes pending changes, then reads the file into a new service.
  void Restart();
  // Writes pending changes and returns the file's text.
  std::string CommitAndRead();
  // Replaces the file with |json| and reads it into a new service.
  void RestartWithFile(const std::string& json);

  const base::FilePath& path() const { return path_; }

 private:
  void Create();
  void Commit();

  const Registration register_prefs_;
  base::ScopedTempDir dir_;
  base::FilePath path_;
  std::unique_ptr<PrefService> prefs_;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_TEST_TEST_LOCAL_STATE_H_
