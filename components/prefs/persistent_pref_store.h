// PersistentPrefStore: a preference layer that can be changed and saved.
#ifndef COMPONENTS_PREFS_PERSISTENT_PREF_STORE_H_
#define COMPONENTS_PREFS_PERSISTENT_PREF_STORE_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/functional/callback.h"
#include "components/prefs/pref_layer.h"

// Outcome of loading a preference file. The numbers are recorded, so they
// never change; 8 is unused.
enum PrefFileReadStatus {
  kReadOk = 0,
  kJsonParse = 1,
  kJsonType = 2,
  kAccessDenied = 3,
  kFileOther = 4,
  kFileLocked = 5,
  kNoFile = 6,
  kJsonRepeat = 7,
  kFileNotSpecified = 9,
  kAsyncIncomplete = 10,
};

class PersistentPrefStore : public PrefLayer {
 public:
  // Write flags.
  static constexpr uint32_t kDefaultWriteFlags = 0;
  // The change may wait for the next ordinary write or an explicit commit.
  static constexpr uint32_t kLossyWriteFlag = 1u << 1;

  // Receives the outcome of an asynchronous load.
  class ReadErrorDelegate {
   public:
    virtual ~ReadErrorDelegate() = default;
    virtual void OnError(PrefFileReadStatus status) = 0;
  };

  virtual void SetValue(std::string_view key, base::Value value,
                        uint32_t flags) = 0;
  virtual void RemoveValue(std::string_view key, uint32_t flags) = 0;
  // The stored value itself, for changing in place; the caller then calls
  // ReportValueChanged.
  virtual bool GetMutableValue(std::string_view key, base::Value** result) = 0;
  virtual void ReportValueChanged(std::string_view key, uint32_t flags) = 0;
  virtual void ReportSubpathsChanged(
      std::string_view key, const std::set<std::vector<std::string>>& subpaths,
      uint32_t flags);
  // As SetValue, but no observer is told; only a write is scheduled.
  virtual void SetValueSilently(std::string_view key, base::Value value,
                                uint32_t flags) = 0;
  virtual void RemoveSubtreeSilently(std::string_view key) = 0;
  virtual bool IsReadOnly() const = 0;
  virtual PrefFileReadStatus GetReadStatus() const = 0;
  virtual PrefFileReadStatus ReadPrefs() = 0;
  virtual void ReadPrefsAsync(
      std::unique_ptr<ReadErrorDelegate> error_delegate) = 0;
  // Saves pending changes now. synchronous_done runs once the write has
  // happened; reply runs afterwards on the calling sequence.
  virtual void CommitPendingWrite(base::OnceClosure reply_callback = {},
                                  base::OnceClosure synchronous_done = {});
  virtual void ScheduleLossyWrites() = 0;
  virtual void DropMutableValues() = 0;
  virtual void OnFileDeleted() = 0;
  virtual bool IsInMemory() const { return false; }

 protected:
  ~PersistentPrefStore() override = default;
};

#endif  // COMPONENTS_PREFS_PERSISTENT_PREF_STORE_H_
