#include "services/network/public/cpp/file_body_handler.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <utility>

#include "base/files/file_util.h"
#include "base/files/scoped_file.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/posix/eintr_wrapper.h"
#include "base/task/thread_pool.h"
#include "net/base/net_errors.h"
#include "services/network/public/cpp/pipe_body_reader.h"

namespace network {
namespace {

base::TaskPriority FileTaskPriority(int request_priority) {
  if (request_priority <= 2)
    return base::TaskPriority::BEST_EFFORT;
  if (request_priority == 3)
    return base::TaskPriority::USER_VISIBLE;
  return base::TaskPriority::USER_BLOCKING;
}

int FileError(int os_error) {
  // A link at the path is refused rather than followed.
  if (os_error == ELOOP)
    return net::ERR_ACCESS_DENIED;
  return net::ErrnoToNetError(os_error);
}

}  // namespace

// Lives on the file sequence; reports to the handler by posting.
class FileBodyWriter : public PipeBodyReader::Delegate {
 public:
  FileBodyWriter(base::WeakPtr<FileBodyHandler> handler,
                 base::scoped_refptr<base::SequencedTaskRunner> creating_runner,
                 const base::FilePath& path,
                 bool temporary,
                 int64_t max_body_size,
                 bool want_progress)
      : handler_(std::move(handler)),
        creating_runner_(std::move(creating_runner)),
        path_(path),
        temporary_(temporary),
        max_body_size_(max_body_size),
        want_progress_(want_progress) {}

  void StartWriting(mojo::ScopedDataPipeConsumerHandle body) {
    int os_error = 0;
    if (temporary_) {
      base::FilePath temp_dir;
      if (base::GetTempDir(&temp_dir))
        file_ = base::CreateAndOpenFdForTemporaryFileInDir(temp_dir, &path_);
      os_error = file_.is_valid() ? 0 : errno;
    } else {
      // Never through a link at the final component: the body would land
      // wherever the link points.
      file_.reset(HANDLE_EINTR(open(path_.value().c_str(),
                                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW |
                                        O_CLOEXEC,
                                    0666)));
      os_error = file_.is_valid() ? 0 : errno;
    }
    if (!file_.is_valid()) {
      PostResult(FileError(os_error ? os_error : EIO), 0, base::FilePath());
      return;
    }
    owns_file_ = true;
    report_result_ = true;
    reader_ = std::make_unique<PipeBodyReader>(this, max_body_size_);
    reader_->Start(std::move(body));
  }

  // Closes and deletes the file this writer made, if any; then posts
  // |done| (if any) back.
  void DeleteFile(base::OnceClosure done) {
    if (owns_file_) {
      file_.reset();
      reader_.reset();
      report_result_ = false;
      base::DeleteFile(path_);
      owns_file_ = false;
    }
    if (done)
      creating_runner_->PostTask(FROM_HERE, std::move(done));
  }

  // Stops writing where the body is (the load ended before it did) and
  // posts the file's path back to |done|, or an empty one when there is
  // no file. The file is kept: it is the caller's now.
  void StopWriting(base::OnceCallback<void(base::FilePath)> done) {
    file_.reset();
    reader_.reset();
    report_result_ = false;
    base::FilePath kept = owns_file_ ? path_ : base::FilePath();
    owns_file_ = false;
    creating_runner_->PostTask(FROM_HERE,
                               base::BindOnce(std::move(done), std::move(kept)));
  }

  // PipeBodyReader::Delegate:
  int OnDataRead(uint32_t length, const char* data) override {
    for (uint32_t done = 0; done < length;) {
      size_t chunk = std::min<size_t>(length - done,
                                      std::numeric_limits<int32_t>::max());
      ssize_t written = HANDLE_EINTR(write(file_.get(), data + done, chunk));
      if (written < 0)
        return FileError(errno);
      done += static_cast<uint32_t>(written);
    }
    if (want_progress_) {
      creating_runner_->PostTask(
          FROM_HERE, base::BindOnce(&FileBodyHandler::OnWriterProgress,
                                    handler_, reader_->total()));
    }
    return net::OK;
  }

  void OnDone(int error, int64_t total) override {
    file_.reset();
    reader_.reset();  // Called by the reader as its last act.
    if (report_result_)
      PostResult(error, total, path_);
  }

 private:
  void PostResult(int error, int64_t total, base::FilePath path) {
    creating_runner_->PostTask(
        FROM_HERE, base::BindOnce(&FileBodyHandler::OnWriterDone, handler_,
                                  error, total, std::move(path)));
  }

  const base::WeakPtr<FileBodyHandler> handler_;
  const base::scoped_refptr<base::SequencedTaskRunner> creating_runner_;
  base::FilePath path_;
  const bool temporary_;
  const int64_t max_body_size_;
  const bool want_progress_;
  base::ScopedFD file_;
  bool owns_file_ = false;
  bool report_result_ = false;
  std::unique_ptr<PipeBodyReader> reader_;
};

FileBodyHandler::FileBodyHandler(
    SimpleURLLoader* loader,
    bool want_download_progress,
    SimpleURLLoader::DownloadToFileCallback callback,
    const base::FilePath& path,
    bool temporary,
    int64_t max_body_size,
    int request_priority)
    : BodyHandler(loader, want_download_progress),
      callback_(std::move(callback)),
      file_runner_(base::ThreadPool::CreateSequencedTaskRunner(
          {base::MayBlock(), FileTaskPriority(request_priority),
           base::TaskShutdownBehavior::BLOCK_SHUTDOWN})) {
  writer_ = new FileBodyWriter(weak_factory_.GetWeakPtr(),
                               base::SequencedTaskRunner::GetCurrentDefault(),
                               path, temporary, max_body_size,
                               want_download_progress);
}

FileBodyHandler::~FileBodyHandler() {
  if (!writer_)
    return;
  // Abandoned before the end: nothing partly written survives.
  file_runner_->PostTask(FROM_HERE,
                         base::BindOnce(&FileBodyWriter::DeleteFile,
                                        base::Unretained(writer_),
                                        base::OnceClosure()));
  DestroyWriter();
}

void FileBodyHandler::OnBodyPipe(mojo::ScopedDataPipeConsumerHandle body) {
  file_runner_->PostTask(
      FROM_HERE, base::BindOnce(&FileBodyWriter::StartWriting,
                                base::Unretained(writer_), std::move(body)));
}

void FileBodyHandler::OnWriterDone(int error, int64_t total,
                                   base::FilePath path) {
  writer_done_ = true;
  path_ = std::move(path);
  BodyDone(error, total);
}

void FileBodyHandler::OnWriterProgress(int64_t total) {
  ReportProgress(total);
}

void FileBodyHandler::NotifyCompletion(bool destroy_results) {
  // What the writer still posts belongs to a load that is over. The
  // caller hears of the end through a weak pointer too: destroying the
  // loader cancels a completion still on its way back from the file
  // sequence.
  weak_factory_.InvalidateWeakPtrs();
  if (destroy_results) {
    file_runner_->PostTask(
        FROM_HERE,
        base::BindOnce(&FileBodyWriter::DeleteFile, base::Unretained(writer_),
                       base::BindOnce(&FileBodyHandler::RunCallback,
                                      weak_factory_.GetWeakPtr(),
                                      base::FilePath())));
    DestroyWriter();
    return;
  }
  if (!writer_done_) {
    // Kept partial results of a load that ended while the body was still
    // being written: the writer stops and names its file.
    file_runner_->PostTask(
        FROM_HERE,
        base::BindOnce(&FileBodyWriter::StopWriting, base::Unretained(writer_),
                       base::BindOnce(&FileBodyHandler::DeliverKeptFile,
                                      weak_factory_.GetWeakPtr(),
                                      file_runner_)));
    DestroyWriter();
    return;
  }
  DestroyWriter();
  RunCallback(path_);
}

void FileBodyHandler::PrepareToRetry(base::OnceClosure start) {
  path_.clear();
  writer_done_ = false;
  file_runner_->PostTask(
      FROM_HERE, base::BindOnce(&FileBodyWriter::DeleteFile,
                                base::Unretained(writer_), std::move(start)));
}

// static
void FileBodyHandler::DeliverKeptFile(
    base::WeakPtr<FileBodyHandler> handler,
    base::scoped_refptr<base::SequencedTaskRunner> file_runner,
    base::FilePath path) {
  if (handler) {
    handler->RunCallback(std::move(path));
    return;
  }
  // The loader went first: its partial file goes with it.
  if (!path.empty()) {
    file_runner->PostTask(FROM_HERE,
                          base::BindOnce(
                              [](const base::FilePath& path) {
                                base::DeleteFile(path);
                              },
                              std::move(path)));
  }
}

void FileBodyHandler::RunCallback(base::FilePath path) {
  std::move(callback_).Run(std::move(path));  // May destroy the loader.
}

void FileBodyHandler::DestroyWriter() {
  file_runner_->DeleteSoon(FROM_HERE, writer_);
  writer_ = nullptr;
}

}  // namespace network
