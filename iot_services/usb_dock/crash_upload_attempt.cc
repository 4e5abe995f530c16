/*
 * Turns the files of one dump entry into a series of messages. The files are opened up front; then
 * MakeHeader comes first, MakeChunk follows for each offset up to the file's size, and NextFile
 * moves on. Header and chunks draw from the same series, so they must be made in the order they
 * are sent. file() and what builds on it need has_file() to be true.
 */
#include "iot_services/usb_dock/crash_upload_attempt.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "base/files/file_path.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"

namespace ondrel {
namespace {

// A regular file opened for reading. O_NONBLOCK keeps a FIFO an entry
// names from stalling the upload sequence; it means nothing for a
// regular file.
base::ScopedFD OpenRegularFile(const std::string& path, uint64_t* size) {
  base::ScopedFD fd(HANDLE_EINTR(
      open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY)));
  struct stat info = {};
  // Checks the opened descriptor rather than the path, so the type and size belong to the very
  // file that will be read.
  if (!fd.is_valid() || fstat(fd.get(), &info) != 0 ||
      !S_ISREG(info.st_mode)) {
    return base::ScopedFD();
  }
  *size = static_cast<uint64_t>(info.st_size);
  return fd;
}

}  // namespace

UploadAttempt::File::File() = default;
UploadAttempt::File::File(File&&) = default;
UploadAttempt::File& UploadAttempt::File::operator=(File&&) = default;
UploadAttempt::File::~File() = default;

// static
std::vector<UploadAttempt::File> UploadAttempt::OpenFiles(
    const UploadFiles& files) {
  std::vector<File> opened;
  for (const auto& [name, path] : files) {
    File file;
    file.fd = OpenRegularFile(path, &file.size);
    if (!file.fd.is_valid()) {
      LOG(ERROR) << "Could not open " << path;
      // The other files still go out; if none opens, has_file() is false from the start.
      continue;
    }
    file.name = name;
    file.path = path;
    file.extension = base::FilePath(path).BaseName().Extension();
    opened.push_back(std::move(file));
  }
  return opened;
}

UploadAttempt::UploadAttempt(std::vector<File> files)
    : files_(std::move(files)), series_(CreateAsyncResponseIdSource()) {}

UploadAttempt::~UploadAttempt() = default;

dock_proto::DockResponse UploadAttempt::MakeHeader(
    const CrashParameters& parameters) {
  dock_proto::DovrelDockResponse vendor;
  vendor.mutable_crash_header()->mutable_parameters()->insert(
      parameters.begin(), parameters.end());
  dock_proto::DockResponse message =
      CreateAsyncDockResponse(series_, dock_proto::ASYNC_MORE_PENDING);
  message.mutable_vendor_response()->PackFrom(vendor);
  return message;
}

uint64_t UploadAttempt::ChunkEnd(uint64_t offset) const {
  // A file of 1500000 bytes gives 1047552 for offset 0 and 1500000 for offset 1047552. The offset
  // must not exceed the size, or the unsigned length in MakeChunk wraps around.
  return std::min(file().size, offset + kChunkSize);
}

bool UploadAttempt::MakeChunk(uint64_t offset,
                              dock_proto::DockResponse* message) {
  const File& current = file();
  const uint64_t end = ChunkEnd(offset);
  dock_proto::DovrelDockResponse vendor;
  dock_proto::CrashFile* chunk = vendor.mutable_crash_file();
  chunk->set_filename(current.name + current.extension);
  chunk->set_offset(offset);
  std::string* payload = chunk->mutable_payload();
  payload->resize(end - offset);
  size_t done = 0;
  // pread may return less than asked, so it is repeated from where it stopped. A result of 0 means
  // the file is now shorter than when opened. On failure neither the series nor *message has been
  // touched.
  while (done < payload->size()) {
    const ssize_t read = HANDLE_EINTR(pread(current.fd.get(),
                                            payload->data() + done,
                                            payload->size() - done,
                                            static_cast<off_t>(offset + done)));
    if (read <= 0) return false;
    done += static_cast<size_t>(read);
  }
  // A file of exactly 1047552 bytes is one chunk, with no empty one after it; an empty file is one
  // empty last chunk.
  const bool last_chunk = offset + kChunkSize >= current.size;
  chunk->set_last_chunk(last_chunk);
  *message = CreateAsyncDockResponse(series_, last_chunk && last_file()
                                                  ? dock_proto::ASYNC_SUCCESS
                                                  : dock_proto::ASYNC_MORE_PENDING);
  message->mutable_vendor_response()->PackFrom(vendor);
  return true;
}

void UploadAttempt::NextFile(bool delivered) {
  if (delivered) ++delivered_files_;
  files_[current_].fd.reset();
  ++current_;
}

void UploadAttempt::Finish() {
  finished_ = true;
  // Closes the descriptors now, as tasks may still hold references to the attempt. Moving current_
  // to the end makes has_file() false.
  for (File& file : files_) file.fd.reset();
  current_ = files_.size();
}

}  // namespace ondrel
