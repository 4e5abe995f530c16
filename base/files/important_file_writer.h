// ImportantFileWriter: replaces a file so that a crash or a kill at any
// moment leaves either the old or the new content, never a torn file.
//
// Writes are batched: ScheduleWrite starts a commit timer (10 s by default)
// unless it already runs, and when it fires the serializer is asked for the
// text once, however many changes were scheduled meanwhile. The text is
// produced on the writer's sequence (or, for a background serializer, on the
// file task runner) and written on the file task runner.
//
// The writer lives on one sequence. Its owner must not destroy it with a
// write pending (DoScheduledWrite first), since the serializer usually dies
// with the owner.
#ifndef BASE_FILES_IMPORTANT_FILE_WRITER_H_
#define BASE_FILES_IMPORTANT_FILE_WRITER_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/memory/scoped_refptr.h"
#include "base/sequence_checker.h"
#include "base/time/time.h"
#include "base/timer/timer.h"

namespace base {

class SequencedTaskRunner;

class ImportantFileWriter {
 public:
  // Produces the text on the writer's sequence.
  class DataSerializer {
   public:
    // Fills *data (empty, with room reserved for the previous size plus
    // 1024 bytes); false when there is nothing that can be written.
    virtual bool SerializeData(std::string* data) = 0;

   protected:
    virtual ~DataSerializer() = default;
  };

  // Runs on the file task runner; nothing means the write is skipped.
  using BackgroundDataProducerCallback =
      OnceCallback<std::optional<std::string>()>;

  // Hands out, on the writer's sequence, a producer that makes the text on
  // the file task runner.
  class BackgroundDataSerializer {
   public:
    virtual BackgroundDataProducerCallback
    GetSerializedDataProducerForBackgroundSequence() = 0;

   protected:
    virtual ~BackgroundDataSerializer() = default;
  };

  static constexpr TimeDelta kDefaultCommitInterval =
      TimeDelta::FromSeconds(10);

  // Writes data to a temporary file in the same directory (with the mode the
  // file will have: the existing file's, or 0600 for a new one), flushes it
  // to disk, renames it over path and flushes the directory. On failure the
  // temporary file is removed, path is untouched and a line is logged.
  static bool WriteFileAtomically(const FilePath& path,
                                  std::string_view data,
                                  std::string_view histogram_suffix = {});

  // histogram_suffix is appended (after a ".") to the names of the
  // histograms the writes record.
  ImportantFileWriter(const FilePath& path,
                      scoped_refptr<SequencedTaskRunner> task_runner,
                      std::string_view histogram_suffix = {});
  ImportantFileWriter(const FilePath& path,
                      scoped_refptr<SequencedTaskRunner> task_runner,
                      TimeDelta interval,
                      std::string_view histogram_suffix = {});
  ImportantFileWriter(const ImportantFileWriter&) = delete;
  ImportantFileWriter& operator=(const ImportantFileWriter&) = delete;
  ~ImportantFileWriter();

  const FilePath& path() const { return path_; }
  TimeDelta commit_interval() const { return commit_interval_; }

  // Whether a scheduled write waits for its timer.
  bool HasPendingWrite() const;

  // Posts the write of data to the file task runner at once, dropping any
  // scheduled write.
  void WriteNow(std::string data);
  void WriteNowWithBackgroundDataProducer(
      BackgroundDataProducerCallback background_data_producer);

  // Remembers the serializer (it must outlive the write) and starts the
  // commit timer unless it is already running.
  void ScheduleWrite(DataSerializer* serializer);
  void ScheduleWriteWithBackgroundDataSerializer(
      BackgroundDataSerializer* serializer);

  // Serializes and posts the scheduled write now, as the timer would.
  void DoScheduledWrite();

  // For the next write only, on the file task runner: before_next_write runs
  // before the file is touched, after_next_write with the write's success.
  void RegisterOnNextWriteCallbacks(
      OnceClosure before_next_write_callback,
      OnceCallback<void(bool success)> after_next_write_callback);

  // The size of the last text written (or, set by the owner, read): the
  // next serialization reserves this plus 1024 bytes.
  size_t previous_data_size() const { return previous_data_size_; }
  void set_previous_data_size(size_t size) { previous_data_size_ = size; }

  // Uses the given timer instead of the writer's own.
  void SetTimerForTesting(OneShotTimer* timer_override);

 private:
  OneShotTimer& timer() { return timer_override_ ? *timer_override_ : timer_; }
  const OneShotTimer& timer() const {
    return timer_override_ ? *timer_override_ : timer_;
  }
  void StartTimerIfNeeded();
  void ClearPendingWrite();

  const FilePath path_;
  const scoped_refptr<SequencedTaskRunner> task_runner_;
  const TimeDelta commit_interval_;
  const std::string histogram_suffix_;

  OneShotTimer timer_;
  OneShotTimer* timer_override_ = nullptr;

  // At most one of the two is set while a write is scheduled.
  DataSerializer* serializer_ = nullptr;
  BackgroundDataSerializer* background_serializer_ = nullptr;

  OnceClosure before_next_write_callback_;
  OnceCallback<void(bool success)> after_next_write_callback_;

  size_t previous_data_size_ = 0;

  SEQUENCE_CHECKER(sequence_checker_);
};

}  // namespace base

#endif  // BASE_FILES_IMPORTANT_FILE_WRITER_H_
