// JsonPrefStore: the user layer of the preference services, every user
// value in one dictionary kept in memory and mirrored to one JSON file.
//
// The file is read once (ReadPrefs, or ReadPrefsAsync on the file task
// runner) and rewritten whole and atomically, with mode 0600 when new, by
// an ImportantFileWriter 10 seconds after the first unsaved change. A file
// that does not parse is moved aside to the same name with the extension
// "bad"; one that cannot be read, or holds JSON other than an object, makes
// the store read-only so the file is never overwritten.
//
// Lives on the sequence that created it; the file runs on the file task
// runner, in posting order.
#ifndef COMPONENTS_PREFS_JSON_PREF_STORE_H_
#define COMPONENTS_PREFS_JSON_PREF_STORE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/files/file_path.h"
#include "base/files/important_file_writer.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/observer_list.h"
#include "base/sequence_checker.h"
#include "base/task/sequenced_task_runner.h"
#include "components/prefs/persistent_pref_store.h"

class JsonPrefStore final : public PersistentPrefStore,
                            public base::ImportantFileWriter::DataSerializer {
 public:
  // What reading the file gave.
  struct ReadResult {
    ReadResult();
    ReadResult(ReadResult&&);
    ReadResult& operator=(ReadResult&&);
    ~ReadResult();

    std::unique_ptr<base::Value> value;
    PrefFileReadStatus status = kReadOk;
    bool no_dir = false;
    size_t num_bytes_read = 0;
  };

  JsonPrefStore(
      const base::FilePath& pref_filename,
      base::scoped_refptr<base::SequencedTaskRunner> file_task_runner);

  // Reads, classifies and (when corrupt) moves the file aside; records the
  // size histogram. Runs wherever the read runs.
  static ReadResult ReadPrefFile(const base::FilePath& path);

  // PrefLayer:
  void AddObserver(PrefLayerObserver* observer) override;
  void RemoveObserver(PrefLayerObserver* observer) override;
  bool HasObservers() const override;
  bool IsInitializationComplete() const override;
  bool GetValue(std::string_view key,
                const base::Value** result) const override;
  base::Value::Dict GetValues() const override;

  // PersistentPrefStore:
  void SetValue(std::string_view key, base::Value value,
                uint32_t flags) override;
  void RemoveValue(std::string_view key, uint32_t flags) override;
  bool GetMutableValue(std::string_view key, base::Value** result) override;
  void ReportValueChanged(std::string_view key, uint32_t flags) override;
  void SetValueSilently(std::string_view key, base::Value value,
                        uint32_t flags) override;
  void RemoveSubtreeSilently(std::string_view key) override;
  bool IsReadOnly() const override;
  PrefFileReadStatus GetReadStatus() const override;
  PrefFileReadStatus ReadPrefs() override;
  void ReadPrefsAsync(
      std::unique_ptr<ReadErrorDelegate> error_delegate) override;
  void CommitPendingWrite(base::OnceClosure reply_callback = {},
                          base::OnceClosure synchronous_done = {}) override;
  void ScheduleLossyWrites() override;
  void DropMutableValues() override;
  void OnFileDeleted() override;

  // ImportantFileWriter::DataSerializer:
  bool SerializeData(std::string* output) override;

  base::ImportantFileWriter& writer_for_testing() { return writer_; }

 private:
  ~JsonPrefStore() override;

  void OnFileRead(ReadResult read_result);
  void FinalizeFileRead(bool initialization_successful,
                        base::Value::Dict prefs);
  void ScheduleWrite(uint32_t flags);
  // Stores value unless an equal one is stored; true when it changed.
  bool StoreValue(std::string_view key, base::Value value);

  const base::FilePath path_;
  const base::scoped_refptr<base::SequencedTaskRunner> file_task_runner_;

  base::Value::Dict prefs_;
  bool read_only_ = false;
  base::ImportantFileWriter writer_;
  base::ObserverList<PrefLayerObserver> observers_;
  std::unique_ptr<ReadErrorDelegate> error_delegate_;

  bool initialized_ = false;
  bool pending_lossy_write_ = false;
  PrefFileReadStatus read_error_ = kReadOk;

  SEQUENCE_CHECKER(sequence_checker_);
  base::WeakPtrFactory<JsonPrefStore> weak_ptr_factory_{this};
};

#endif  // COMPONENTS_PREFS_JSON_PREF_STORE_H_
