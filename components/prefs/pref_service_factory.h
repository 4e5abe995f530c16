// PrefServiceFactory: binds one preference file and builds, for each
// component's registry, a PrefService over it. Every service it builds
// shares the same user layer, file and stored values.
#ifndef COMPONENTS_PREFS_PREF_SERVICE_FACTORY_H_
#define COMPONENTS_PREFS_PREF_SERVICE_FACTORY_H_

#include <memory>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/task/sequenced_task_runner.h"
#include "components/prefs/persistent_pref_store.h"

class PrefRegistry;
class PrefService;

class PrefServiceFactory {
 public:
  PrefServiceFactory();
  PrefServiceFactory(const PrefServiceFactory&) = delete;
  PrefServiceFactory& operator=(const PrefServiceFactory&) = delete;
  virtual ~PrefServiceFactory();

  // The user layer becomes a JsonPrefStore on path; its file is read when
  // the first service is created and written on task_runner.
  void SetUserPrefsFile(
      const base::FilePath& path,
      base::scoped_refptr<base::SequencedTaskRunner> task_runner);
  void set_user_prefs(base::scoped_refptr<PersistentPrefStore> user_prefs) {
    user_prefs_ = std::move(user_prefs);
  }
  void set_read_error_callback(
      base::RepeatingCallback<void(PrefFileReadStatus)> callback) {
    read_error_callback_ = std::move(callback);
  }
  void set_async(bool async) { async_ = async; }

  // A new service over the user layer and registry's defaults.
  std::unique_ptr<PrefService> Create(
      base::scoped_refptr<PrefRegistry> registry);

 private:
  base::scoped_refptr<PersistentPrefStore> user_prefs_;
  base::RepeatingCallback<void(PrefFileReadStatus)> read_error_callback_;
  bool async_ = false;
};

#endif  // COMPONENTS_PREFS_PREF_SERVICE_FACTORY_H_
