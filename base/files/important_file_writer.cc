/*
 * Replaces a file by writing a temporary sibling and renaming it over the target, and batches such
 * replacements behind a timer. Scheduling stores a serializer pointer and starts the timer; when
 * that fires, DoScheduledWrite turns the serializer into a producer callback.
 * WriteNowWithBackgroundDataProducer packs the producer, the path and the next-write callbacks
 * into a PendingWrite and posts it, so the task needs nothing from the writer afterwards.
 * Immediate and scheduled writes both end in ClearPendingWrite, which stops the timer and forgets
 * the serializers.
 */
#include "base/files/important_file_writer.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <utility>

#include "base/files/file_util.h"
#include "base/files/scoped_file.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/metrics/histogram_functions.h"
#include "base/posix/eintr_wrapper.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time.h"

namespace base {

namespace {

// Recorded in "ImportantFile.TempFileFailures[.suffix]"; values are stable.
enum TempFileFailure {
  kFailedCreating = 0,
  kFailedOpening = 1,
  kFailedClosing = 2,
  kFailedWriting = 3,
  kFailedRenaming = 4,
  kFailedFlushing = 5,
  // Exclusive bound for the histogram, so it stays last: with steps 0 to 5 it is 6.
  kTempFileFailureMax,
};

std::string HistogramName(std::string_view name, std::string_view suffix) {
  std::string full(name);
  // "ImportantFile.TimeToWrite" with "Local_State" gives "ImportantFile.TimeToWrite.Local_State";
  // an empty suffix adds no trailing dot.
  if (!suffix.empty()) {
    full.append(".").append(suffix);
  }
  return full;
}

// A producer that hands over data already serialised.
ImportantFileWriter::BackgroundDataProducerCallback ProducerOf(
    std::string data) {
  // The text is moved into the callback and moved out when it runs, so large data is not copied on
  // the way to the file task runner.
  return BindOnce(
      [](std::string data) {
        return std::optional<std::string>(std::move(data));
      },
      std::move(data));
}

// Makes the rename itself durable.
bool SyncDirectory(const FilePath& dir) {
  // The new name is an entry in the directory, which fsync on the file itself does not cover.
  ScopedFD fd(HANDLE_EINTR(
      open(dir.value().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
  return fd.is_valid() && HANDLE_EINTR(fsync(fd.get())) == 0;
}

// The error comes in as a parameter because the histogram call runs first and could change errno.
void LogFailure(const FilePath& path,
                std::string_view histogram_suffix,
                TempFileFailure step,
                const char* what,
                int error) {
  UmaHistogramEnumeration(
      HistogramName("ImportantFile.TempFileFailures", histogram_suffix), step,
      kTempFileFailureMax);
  LOG(WARNING) << "Failed to write " << path.value()
               << (histogram_suffix.empty() ? "" : " (")
               << histogram_suffix << (histogram_suffix.empty() ? "" : ")")
               << ": " << what << ": " << strerror(error) << " (" << error
               << ")";
}

}  // namespace

// The first step to fail sets failed, which skips the rename and leads to one shared cleanup. A
// failed directory flush still returns true, as the rename has already happened.
bool ImportantFileWriter::WriteFileAtomically(
    const FilePath& path,
    std::string_view data,
    std::string_view histogram_suffix) {
  const TimeTicks start = TimeTicks::Now();
  const FilePath dir = path.DirName();
  // Stays in use when stat fails, as for a file that does not exist yet. Otherwise the mask drops
  // the file type: 0100644 becomes 0644.
  mode_t mode = 0600;
  struct stat existing;
  if (stat(path.value().c_str(), &existing) == 0) {
    mode = existing.st_mode & 07777;
  }

  FilePath temp_path;
  // The temporary file sits beside the target because rename cannot cross file systems.
  ScopedFD temp_fd = CreateAndOpenFdForTemporaryFileInDir(dir, &temp_path);
  if (!temp_fd.is_valid()) {
    LogFailure(path, histogram_suffix, kFailedCreating,
               "could not create temporary file", errno);
    return false;
  }
  const char* failed = nullptr;
  TempFileFailure step = kFailedCreating;
  const int fd = temp_fd.get();
  // The mode is set before the rename, so the file never appears at path with other permissions.
  // The fsync also comes first: after a power loss the new name could otherwise refer to data that
  // never reached the disk.
  if (fchmod(fd, mode) != 0) {
    failed = "could not set the mode of the temporary file";
  } else if (!WriteFileDescriptor(fd, data)) {
    step = kFailedWriting;
    failed = "could not write the temporary file";
  } else if (HANDLE_EINTR(fsync(fd)) != 0) {
    step = kFailedFlushing;
    failed = "could not flush the temporary file";
  }
  // Saved before close, which may overwrite errno. If nothing failed the value is stale, but then
  // it is not read.
  int error = errno;
  // release() hands over the descriptor so that ScopedFD does not close it a second time. EINTR is
  // ignored rather than retried, since the descriptor may already be closed and its number reused.
  // An earlier failure keeps precedence over one from close.
  if (IGNORE_EINTR(close(temp_fd.release())) != 0 && !failed) {
    step = kFailedClosing;
    failed = "could not close the temporary file";
    error = errno;
  }
  if (!failed && rename(temp_path.value().c_str(), path.value().c_str()) != 0) {
    step = kFailedRenaming;
    failed = "could not move the temporary file into place";
    error = errno;
  }
  if (failed) {
    LogFailure(path, histogram_suffix, step, failed, error);
    unlink(temp_path.value().c_str());
    return false;
  }
  if (!SyncDirectory(dir)) {
    // The new content is in place; only its durability across a power loss
    // is in doubt.
    LogFailure(path, histogram_suffix, kFailedFlushing,
               "could not flush the directory", errno);
  }
  // Only successful writes are timed, with the directory flush included.
  UmaHistogramTimes(HistogramName("ImportantFile.TimeToWrite", histogram_suffix),
                    TimeTicks::Now() - start);
  return true;
}

namespace {

// One write, run once on the file task runner (or, should posting fail, on
// the caller's thread, so that the data is not lost).
class PendingWrite {
 public:
  PendingWrite(
      FilePath path,
      ImportantFileWriter::BackgroundDataProducerCallback producer,
      OnceClosure before_write,
      OnceCallback<void(bool)> after_write,
      std::string histogram_suffix)
      : path_(std::move(path)),
        producer_(std::move(producer)),
        before_write_(std::move(before_write)),
        after_write_(std::move(after_write)),
        histogram_suffix_(std::move(histogram_suffix)) {}

  // The after callback also runs, with false, when the producer returns nothing.
  void Run() {
    // The callbacks can be consumed only once, so a second call must do nothing.
    if (done_) {
      return;
    }
    done_ = true;
    if (before_write_) {
      std::move(before_write_).Run();
    }
    std::optional<std::string> data = std::move(producer_).Run();
    bool result = false;
    if (data) {
      result = ImportantFileWriter::WriteFileAtomically(path_, *data,
                                                        histogram_suffix_);
    } else {
      LOG(WARNING) << "Failed to serialize data to be saved in "
                   << path_.value();
    }
    if (after_write_) {
      std::move(after_write_).Run(result);
    }
  }

 private:
  const FilePath path_;
  ImportantFileWriter::BackgroundDataProducerCallback producer_;
  OnceClosure before_write_;
  OnceCallback<void(bool)> after_write_;
  const std::string histogram_suffix_;
  bool done_ = false;
};

}  // namespace

ImportantFileWriter::ImportantFileWriter(
    const FilePath& path,
    scoped_refptr<SequencedTaskRunner> task_runner,
    std::string_view histogram_suffix)
    : ImportantFileWriter(path,
                          std::move(task_runner),
                          kDefaultCommitInterval,
                          histogram_suffix) {}

ImportantFileWriter::ImportantFileWriter(
    const FilePath& path,
    scoped_refptr<SequencedTaskRunner> task_runner,
    TimeDelta interval,
    std::string_view histogram_suffix)
    : path_(path),
      task_runner_(std::move(task_runner)),
      commit_interval_(interval),
      histogram_suffix_(histogram_suffix) {
  DCHECK(task_runner_);
}

ImportantFileWriter::~ImportantFileWriter() {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  // The serializer usually dies with the owner: it is too late to ask it.
  DCHECK(!HasPendingWrite());
}

bool ImportantFileWriter::HasPendingWrite() const {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  return timer().IsRunning();
}

void ImportantFileWriter::WriteNow(std::string data) {
  WriteNowWithBackgroundDataProducer(ProducerOf(std::move(data)));
}

void ImportantFileWriter::WriteNowWithBackgroundDataProducer(
    BackgroundDataProducerCallback background_data_producer) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  // Moving the callbacks out leaves the members null, so the following write has none. Shared
  // ownership keeps the object alive for the fallback below when PostTask fails and drops its
  // callback.
  auto write = std::make_shared<PendingWrite>(
      path_, std::move(background_data_producer),
      std::move(before_next_write_callback_),
      std::move(after_next_write_callback_), histogram_suffix_);
  if (!task_runner_->PostTask(FROM_HERE,
                              BindOnce(&PendingWrite::Run, write))) {
    LOG(ERROR) << "Could not post the write of " << path_.value()
               << "; writing it here";
    write->Run();
  }
  // Needed for direct calls too: a timer left running would serialize and write again.
  ClearPendingWrite();
}

void ImportantFileWriter::ScheduleWrite(DataSerializer* serializer) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  DCHECK(serializer);
  // The latest serializer wins, even over one of the other kind.
  serializer_ = serializer;
  background_serializer_ = nullptr;
  StartTimerIfNeeded();
}

void ImportantFileWriter::ScheduleWriteWithBackgroundDataSerializer(
    BackgroundDataSerializer* serializer) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  DCHECK(serializer);
  background_serializer_ = serializer;
  serializer_ = nullptr;
  StartTimerIfNeeded();
}

void ImportantFileWriter::StartTimerIfNeeded() {
  // A running timer is not restarted, so a steady stream of changes cannot put the write off
  // beyond one interval. Unretained does not keep the writer alive; its own timer_ dies with it
  // and cancels the task.
  if (!timer().IsRunning()) {
    timer().Start(FROM_HERE, commit_interval_,
                  BindOnce(&ImportantFileWriter::DoScheduledWrite,
                           Unretained(this)));
  }
}

void ImportantFileWriter::DoScheduledWrite() {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  // Calling this with nothing scheduled is harmless.
  if (!serializer_ && !background_serializer_) {
    ClearPendingWrite();
    return;
  }
  const TimeTicks start = TimeTicks::Now();
  BackgroundDataProducerCallback producer;
  if (serializer_) {
    std::string data;
    // Leaves room to grow without reallocating: after a text of 5000 bytes, 6024 are reserved.
    data.reserve(previous_data_size_ + 1024);
    if (!serializer_->SerializeData(&data)) {
      LOG(WARNING) << "Failed to serialize data to be saved in "
                   << path_.value();
      // There is no retry until the next ScheduleWrite call. Registered next-write callbacks are
      // kept for a later write.
      ClearPendingWrite();
      return;
    }
    // Must be read before data is moved away.
    previous_data_size_ = data.size();
    producer = ProducerOf(std::move(data));
  } else {
    producer = background_serializer_
                   ->GetSerializedDataProducerForBackgroundSequence();
  }
  // For a background serializer this covers only obtaining the producer, not producing the text.
  UmaHistogramTimes(
      HistogramName("ImportantFile.SerializationDuration", histogram_suffix_),
      TimeTicks::Now() - start);
  WriteNowWithBackgroundDataProducer(std::move(producer));
}

void ImportantFileWriter::RegisterOnNextWriteCallbacks(
    OnceClosure before_next_write_callback,
    OnceCallback<void(bool success)> after_next_write_callback) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  // Replaces both earlier callbacks, even when a new one is null.
  before_next_write_callback_ = std::move(before_next_write_callback);
  after_next_write_callback_ = std::move(after_next_write_callback);
}

void ImportantFileWriter::SetTimerForTesting(OneShotTimer* timer_override) {
  // Not owned, and used from the next timer() call on, so it belongs before any scheduling; null
  // returns to timer_.
  timer_override_ = timer_override;
}

void ImportantFileWriter::ClearPendingWrite() {
  // Stopping the timer is what makes HasPendingWrite false, as the destructor requires.
  timer().Stop();
  serializer_ = nullptr;
  background_serializer_ = nullptr;
}

}  // namespace base
