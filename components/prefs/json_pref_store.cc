/*
 * Keeps preferences as one dictionary in memory and mirrors it to a JSON file. Reading runs in two
 * halves: ReadPrefFile touches the disk and yields a ReadResult, and OnFileRead then takes that in
 * on the store's own sequence, filling prefs_ or turning the store read-only. Changes update
 * prefs_ first and then reach ScheduleWrite, which either starts the writer's timer or just marks
 * a lossy change. The writer calls back into SerializeData for the whole dictionary, so one write
 * carries all changes made until then.
 */
#include "components/prefs/json_pref_store.h"

#include <utility>

#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/json/json_file_value_serializer.h"
#include "base/json/json_writer.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/metrics/histogram_functions.h"
#include "base/strings/string_util.h"

namespace {

// The preference file holds secrets, so the copy kept aside is private too.
constexpr int kBadFileMode = 0600;

// The file's base name with spaces as "_", or empty when not ASCII.
std::string SpaceFreeBaseName(const base::FilePath& path) {
  const std::string name = path.BaseName().value();
  if (!base::IsStringASCII(name)) return std::string();
  std::string result;
  base::ReplaceChars(name, " ", "_", &result);
  return result;
}

// Gives the writer a suffix for three known file names and an empty one for the rest: "Local
// State" becomes "Local_State", while ".yarnet.conf" gives "".
std::string GetHistogramSuffix(const base::FilePath& path) {
  const std::string name = SpaceFreeBaseName(path);
  if (name == "Secure_Preferences" || name == "Preferences" ||
      name == "Local_State") {
    return name;
  }
  return std::string();
}

// Keeps a corrupt file under the "bad" name (replacing an older one) so
// that the next write starts a fresh file without destroying what was
// there. True when a file of that name existed before.
bool MoveAsideBadFile(const base::FilePath& path) {
  const base::FilePath bad = path.ReplaceExtension("bad");
  // This has to be looked up before the move, which itself creates a file of that name. The answer
  // is what separates kJsonRepeat from kJsonParse in ReadPrefFile.
  const bool bad_existed = base::PathExists(bad);
  if (!base::Move(path, bad)) {
    LOG(WARNING) << "Could not move the corrupt preference file "
                 << path.value() << " aside";
    return bad_existed;
  }
  // A move keeps the mode the file had, so a corrupt file that was 0644 would stay readable by
  // others without this.
  base::SetPosixFilePermissions(bad, kBadFileMode);
  return bad_existed;
}

// The division rounds down, so 2560 bytes are recorded as 2 and a file under 1 KiB as 0.
void RecordReadSize(const base::FilePath& path, size_t bytes) {
  base::UmaHistogramCustomCounts(
      "Settings.JsonDataReadSizeKilobytes." + SpaceFreeBaseName(path),
      static_cast<int>(bytes / 1024), 1, 10000, 50);
}

}  // namespace

JsonPrefStore::ReadResult::ReadResult() = default;
// Moving is what carries the parsed value, held by a unique_ptr, from the file task runner into
// OnFileRead without a copy.
JsonPrefStore::ReadResult::ReadResult(ReadResult&&) = default;
JsonPrefStore::ReadResult& JsonPrefStore::ReadResult::operator=(ReadResult&&) =
    default;
JsonPrefStore::ReadResult::~ReadResult() = default;

// static
JsonPrefStore::ReadResult JsonPrefStore::ReadPrefFile(
    const base::FilePath& path) {
  ReadResult result;
  int error_code = 0;
  // The parser's message is not logged: it may quote the file's contents.
  base::JSONFileValueDeserializer deserializer(path, /*options=*/0);
  result.value = deserializer.Deserialize(&error_code, nullptr);
  result.num_bytes_read = deserializer.get_last_read_size();

  // A value means the text parsed, though its root may still be an array or a string, which gives
  // kJsonType. Without a value the error code decides: bad syntax moves the file aside, and
  // anything else counts as kFileOther if the path exists or kNoFile if it doesn't.
  if (result.value) {
    result.status = result.value->is_dict() ? kReadOk : kJsonType;
  } else if (error_code ==
             base::JSONFileValueDeserializer::kErrorCodeInvalidFormat) {
    result.status = MoveAsideBadFile(path) ? kJsonRepeat : kJsonParse;
  } else {
    result.status = base::PathExists(path) ? kFileOther : kNoFile;
  }
  // Kept apart from the status because a missing directory also yields kNoFile, yet OnFileRead
  // treats the two differently: a missing file is a normal first start, a missing directory fails
  // initialization.
  result.no_dir = !base::DirectoryExists(path.DirName());

  if (result.status == kReadOk) RecordReadSize(path, result.num_bytes_read);
  return result;
}

JsonPrefStore::JsonPrefStore(
    const base::FilePath& pref_filename,
    base::scoped_refptr<base::SequencedTaskRunner> file_task_runner)
    : path_(pref_filename),
      file_task_runner_(std::move(file_task_runner)),
      writer_(pref_filename, file_task_runner_,
              GetHistogramSuffix(pref_filename)) {}

JsonPrefStore::~JsonPrefStore() {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  // This also promotes lossy changes to a real write, so they are not lost when the store goes
  // away.
  CommitPendingWrite();
  // A write scheduled before the store turned read-only: SerializeData
  // refuses it, which clears it without touching the file.
  if (writer_.HasPendingWrite()) writer_.DoScheduledWrite();
}

void JsonPrefStore::AddObserver(PrefLayerObserver* observer) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  observers_.AddObserver(observer);
}

void JsonPrefStore::RemoveObserver(PrefLayerObserver* observer) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  observers_.RemoveObserver(observer);
}

bool JsonPrefStore::HasObservers() const { return !observers_.empty(); }

bool JsonPrefStore::IsInitializationComplete() const {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  return initialized_;
}

// The key is a dotted path: "a.b" finds 1 in {"a":{"b":1}}. The pointer handed out leads into
// prefs_, so it must not be kept across a change to the store. A null result just asks whether the
// key is there.
bool JsonPrefStore::GetValue(std::string_view key,
                             const base::Value** result) const {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  const base::Value* value = prefs_.FindByDottedPath(key);
  if (!value) return false;
  if (result) *result = value;
  return true;
}

base::Value::Dict JsonPrefStore::GetValues() const {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  return prefs_.Clone();
}

// Changes memory even when the store is read-only; ScheduleWrite is what holds such changes back
// from the file. Equality includes the type, so 1 and 1.0 differ.
bool JsonPrefStore::StoreValue(std::string_view key, base::Value value) {
  const base::Value* old_value = prefs_.FindByDottedPath(key);
  if (old_value && *old_value == value) return false;
  prefs_.SetByDottedPath(key, std::move(value));
  return true;
}

void JsonPrefStore::SetValue(std::string_view key, base::Value value,
                             uint32_t flags) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  if (StoreValue(key, std::move(value))) ReportValueChanged(key, flags);
}

void JsonPrefStore::SetValueSilently(std::string_view key, base::Value value,
                                     uint32_t flags) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  if (StoreValue(key, std::move(value))) ScheduleWrite(flags);
}

void JsonPrefStore::RemoveValue(std::string_view key, uint32_t flags) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  if (prefs_.RemoveByDottedPath(key)) ReportValueChanged(key, flags);
}

// Unlike RemoveValue, this schedules a write whether or not the key was present, and tells no
// observer.
void JsonPrefStore::RemoveSubtreeSilently(std::string_view key) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  prefs_.RemoveByDottedPath(key);
  ScheduleWrite(kDefaultWriteFlags);
}

// Changes made through the pointer go unnoticed by the store, so the caller has to follow them
// with ReportValueChanged to get them announced and written.
bool JsonPrefStore::GetMutableValue(std::string_view key,
                                    base::Value** result) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  base::Value* value = prefs_.FindByDottedPath(key);
  if (!value) return false;
  if (result) *result = value;
  return true;
}

void JsonPrefStore::ReportValueChanged(std::string_view key, uint32_t flags) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  // Observers may drop the text the key points into.
  const std::string key_copy(key);
  for (PrefLayerObserver& observer : observers_) {
    observer.OnLayerValueChanged(key_copy);
  }
  ScheduleWrite(flags);
}

bool JsonPrefStore::IsReadOnly() const {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  return read_only_;
}

PrefFileReadStatus JsonPrefStore::GetReadStatus() const {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  return read_error_;
}

PrefFileReadStatus JsonPrefStore::ReadPrefs() {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  OnFileRead(ReadPrefFile(path_));
  return read_error_;
}

void JsonPrefStore::ReadPrefsAsync(
    std::unique_ptr<ReadErrorDelegate> error_delegate) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  // The store counts as uninitialized again until the reply arrives in OnFileRead.
  initialized_ = false;
  error_delegate_ = std::move(error_delegate);
  // ReadPrefFile is static and gets the path bound in, so the read needs no live store. The weak
  // pointer drops the reply if the store has been destroyed meanwhile.
  file_task_runner_->PostTaskAndReplyWithResult(
      FROM_HERE, base::BindOnce(&JsonPrefStore::ReadPrefFile, path_),
      base::BindOnce(&JsonPrefStore::OnFileRead,
                     weak_ptr_factory_.GetWeakPtr()));
}

void JsonPrefStore::OnFileRead(ReadResult read_result) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  // Set before FinalizeFileRead, so that a delegate or observer calling GetReadStatus sees this
  // read's outcome.
  read_error_ = read_result.status;
  base::Value::Dict prefs;
  if (!read_result.no_dir) {
    switch (read_result.status) {
      case kJsonType:
      case kAccessDenied:
      case kFileOther:
      case kFileLocked:
      case kFileNotSpecified:
        // The file holds something this store cannot take in: leave it
        // alone for good.
        read_only_ = true;
        break;
      case kReadOk:
        prefs = std::move(read_result.value->GetDict());
        writer_.set_previous_data_size(read_result.num_bytes_read);
        break;
      // These start with an empty dictionary and stay writable: either there was no file, or
      // ReadPrefFile has already dealt with the corrupt one.
      case kNoFile:
      case kJsonParse:
      case kJsonRepeat:
      case kAsyncIncomplete:
        break;
    }
  }
  FinalizeFileRead(!read_result.no_dir, std::move(prefs));
}

void JsonPrefStore::FinalizeFileRead(bool initialization_successful,
                                     base::Value::Dict prefs) {
  // prefs_ and initialized_ stay as they were, so a later read can still complete the store once
  // the directory exists.
  if (!initialization_successful) {
    for (PrefLayerObserver& observer : observers_) {
      observer.OnLayerInitialized(false);
    }
    return;
  }
  // The whole dictionary is replaced, not merged. Both members are set before the callbacks below,
  // which may query the store.
  prefs_ = std::move(prefs);
  initialized_ = true;
  // The delegate comes from ReadPrefsAsync and hears before the observers do. A missing file is
  // reported too, since kNoFile is not kReadOk.
  if (error_delegate_ && read_error_ != kReadOk) {
    error_delegate_->OnError(read_error_);
  }
  for (PrefLayerObserver& observer : observers_) {
    observer.OnLayerInitialized(true);
  }
}

// Lossy changes must be scheduled first, or HasPendingWrite would miss them. synchronous_done runs
// on the file task runner and reply_callback back on the calling sequence; both run even when
// there was nothing to write.
void JsonPrefStore::CommitPendingWrite(base::OnceClosure reply_callback,
                                       base::OnceClosure synchronous_done) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  ScheduleLossyWrites();
  if (writer_.HasPendingWrite() && !read_only_) writer_.DoScheduledWrite();
  // Both go behind the write on the file task runner.
  if (synchronous_done) {
    file_task_runner_->PostTask(FROM_HERE, std::move(synchronous_done));
  }
  if (reply_callback) {
    file_task_runner_->PostTaskAndReply(FROM_HERE, base::DoNothing(),
                                        std::move(reply_callback));
  }
}

void JsonPrefStore::ScheduleLossyWrites() {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  if (pending_lossy_write_) writer_.ScheduleWrite(this);
}

void JsonPrefStore::DropMutableValues() {}

void JsonPrefStore::OnFileDeleted() {}

// A lossy change starts no timer. It waits in pending_lossy_write_ until an ordinary write or a
// commit takes it along.
void JsonPrefStore::ScheduleWrite(uint32_t flags) {
  if (read_only_) return;
  if (flags & kLossyWriteFlag) {
    pending_lossy_write_ = true;
  } else {
    writer_.ScheduleWrite(this);
  }
}

// Called by the writer when a write is due. The output holds all of prefs_, lossy changes
// included, which is why the lossy mark can be cleared here.
bool JsonPrefStore::SerializeData(std::string* output) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  pending_lossy_write_ = false;
  // Never overwrite a file the store could not take in.
  if (read_only_) return false;
  // Fails only for binary values, which preferences never hold; the writer
  // then keeps the file as it is.
  return base::JSONWriter::Write(prefs_, output);
}
