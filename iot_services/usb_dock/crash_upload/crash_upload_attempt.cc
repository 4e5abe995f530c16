/*
 * Reads an entry's files one at a time and wraps them, piece by piece, as messages of one series.
 * The constructor opens the first readable file; after the header, each MakeNextChunk call reads
 * at the current offset and moves on to the next file once one is finished or fails. An open
 * descriptor in the current file is the sole sign that work is left, so every change of file goes
 * through OpenNextFile or End.
 */
#include "iot_services/usb_dock/crash_upload/crash_upload_attempt.h"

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
  // The check is made on the open descriptor, not the path, so type and size belong to the very
  // file that will be read.
  struct stat info = {};
  if (!fd.is_valid() || fstat(fd.get(), &info) != 0 ||
      !S_ISREG(info.st_mode)) {
    return base::ScopedFD();
  }
  *size = static_cast<uint64_t>(info.st_size);
  return fd;
}

// Reads exactly |length| bytes at |offset| into |out|.
bool ReadAt(int fd, uint64_t offset, size_t length, std::string* out) {
  out->resize(length);
  size_t done = 0;
  while (done < length) {
    const ssize_t read =
        HANDLE_EINTR(pread(fd, out->data() + done, length - done,
                           static_cast<off_t>(offset + done)));
    // Zero means the end of the file came early, for example because it shrank after its size was
    // taken; without this the loop would never finish.
    if (read <= 0) return false;
    done += static_cast<size_t>(read);
  }
  return true;
}

}  // namespace

UploadAttempt::File::File() = default;
UploadAttempt::File::File(File&&) = default;
UploadAttempt::File& UploadAttempt::File::operator=(File&&) = default;
UploadAttempt::File::~File() = default;

UploadAttempt::UploadAttempt(const UploadFiles& files)
    : files_(files.begin(), files.end()),
      series_(CreateAsyncResponseIdSource()) {
  OpenNextFile();
}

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

UploadAttempt::Next UploadAttempt::MakeNextChunk(
    dock_proto::DockResponse* message, Message* info, std::string* path) {
  if (all_made()) return Next::kNone;
  const uint64_t offset = next_offset_;
  // A file of 2,000,000 bytes gives 1,047,552 bytes at offset 0, then 952,448 at offset 1,047,552.
  // An empty file still gives one chunk, with no payload and marked as last.
  const uint64_t end = std::min(current_.size, offset + kChunkSize);
  info->kind = Message::Kind::kChunk;
  info->file_name = current_.name;
  dock_proto::CrashFile* chunk = chunk_message_.mutable_crash_file();
  if (!ReadAt(current_.fd.get(), offset, end - offset,
              chunk->mutable_payload())) {
    *path = current_.path;
    // This replaces the current file and resets its offset, so the path and the offset were copied
    // beforehand. A failure at offset 0 means no chunk of this file was made, so it can simply be
    // left out.
    OpenNextFile();
    return offset == 0 ? Next::kSkipped : Next::kFailed;
  }
  chunk->set_filename(current_.name + current_.extension);
  chunk->set_offset(offset);
  // A file of exactly one chunk size ends with that chunk; no empty one follows.
  const bool last_chunk = offset + kChunkSize >= current_.size;
  chunk->set_last_chunk(last_chunk);
  if (last_chunk) {
    // The next file is opened now, so that this chunk knows whether it is
    // the entry's last.
    OpenNextFile();
  } else {
    next_offset_ = end;
  }
  *message = CreateAsyncDockResponse(
      series_, last_chunk && all_made() ? dock_proto::ASYNC_SUCCESS
                                        : dock_proto::ASYNC_MORE_PENDING);
  message->mutable_vendor_response()->PackFrom(chunk_message_);
  info->ends_file = last_chunk;
  return Next::kMessage;
}

void UploadAttempt::OpenNextFile() {
  current_ = File();
  next_offset_ = 0;
  while (next_file_ < files_.size()) {
    // The index advances before the open is tried, so a file that cannot be opened is passed over
    // once and not retried.
    const auto& [name, path] = files_[next_file_++];
    File file;
    file.fd = OpenRegularFile(path, &file.size);
    if (!file.fd.is_valid()) {
      LOG(ERROR) << "Could not open " << path;
      continue;
    }
    file.name = name;
    file.path = path;
    file.extension = base::FilePath(path).BaseName().Extension();
    current_ = std::move(file);
    return;
  }
}

// Moving the index to the end as well as closing the file makes all_made() true for good, so a
// later MakeNextChunk returns kNone.
void UploadAttempt::End() {
  ended_.store(true, std::memory_order_release);
  current_ = File();
  next_file_ = files_.size();
  chunk_message_.Clear();
}

}  // namespace ondrel
