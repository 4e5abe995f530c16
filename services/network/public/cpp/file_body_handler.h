// Writes a response body to a file (a given path, or a new temporary
// file) on a thread-pool sequence of its own. A file whose load fails, is
// retried or is abandoned is deleted: a partly written file never outlives
// its loader, unless the loader keeps partial results, and then the
// caller gets its path.
#ifndef SERVICES_NETWORK_PUBLIC_CPP_FILE_BODY_HANDLER_H_
#define SERVICES_NETWORK_PUBLIC_CPP_FILE_BODY_HANDLER_H_

#include <cstdint>

#include "base/files/file_path.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "services/network/public/cpp/body_handler.h"
#include "services/network/public/cpp/simple_url_loader.h"

namespace network {

class FileBodyWriter;

class FileBodyHandler : public BodyHandler {
 public:
  // |request_priority| 0 to 2 writes at the lowest task priority, 3 at the
  // user-visible one, 4 and above at the user-blocking one.
  FileBodyHandler(SimpleURLLoader* loader,
                  bool want_download_progress,
                  SimpleURLLoader::DownloadToFileCallback callback,
                  const base::FilePath& path,
                  bool temporary,
                  int64_t max_body_size,
                  int request_priority);
  ~FileBodyHandler() override;

  void OnBodyPipe(mojo::ScopedDataPipeConsumerHandle body) override;
  void NotifyCompletion(bool destroy_results) override;
  void PrepareToRetry(base::OnceClosure start) override;

  // From the writer, posted to this sequence.
  void OnWriterDone(int error, int64_t total, base::FilePath path);
  void OnWriterProgress(int64_t total);

 private:
  void DestroyWriter();
  void RunCallback(base::FilePath path);
  // Hands the caller the file kept from a failed load, or deletes it when
  // the loader is gone.
  static void DeliverKeptFile(
      base::WeakPtr<FileBodyHandler> handler,
      base::scoped_refptr<base::SequencedTaskRunner> file_runner,
      base::FilePath path);

  SimpleURLLoader::DownloadToFileCallback callback_;
  base::FilePath path_;  // Where the body went, once written.
  bool writer_done_ = false;  // The writer has reported this attempt's end.
  base::scoped_refptr<base::SequencedTaskRunner> file_runner_;
  FileBodyWriter* writer_ = nullptr;  // Used and deleted on |file_runner_|.
  base::WeakPtrFactory<FileBodyHandler> weak_factory_{this};
};

}  // namespace network

#endif  // SERVICES_NETWORK_PUBLIC_CPP_FILE_BODY_HANDLER_H_
