// UploadAttempt: one attempt to hand one dump-directory entry to the
// tablet: a CrashHeader, then each file as CrashFile chunks, all under one
// fresh message series. Every task of the attempt (the sends, the router's
// completions, the time-out) holds a reference, so a completion that comes
// after its attempt ended finds that attempt, never the next one (see
// docs/crash_upload.md).
//
// Reference counts may drop on any sequence; everything else is used on
// the upload sequence only.

#ifndef IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_ATTEMPT_H_
#define IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_ATTEMPT_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/files/scoped_file.h"
#include "base/memory/ref_counted.h"
#include "iot_services/usb_dock/crash_parameters.h"
#include "iot_services/usb_dock/dock_proto.h"
#include "iot_services/usb_dock/dock_response_builder.h"

namespace ondrel {

class UploadAttempt : public base::RefCountedThreadSafe<UploadAttempt> {
 public:
  // Files are sent in chunks of at most this size, one message each.
  static constexpr uint64_t kChunkSize = 0xffc00;

  // An entry's file, opened before anything is sent.
  struct File {
    File();
    File(File&&);
    File& operator=(File&&);
    ~File();

    std::string name;  // upload name, e.g. "attachment_0"
    std::string path;
    std::string extension;  // of the file's base name, e.g. ".txt.gz"
    base::ScopedFD fd;
    uint64_t size = 0;
  };

  // Opens each of |files| (upload name to path) for reading: a regular
  // file, never waiting on a pipe. Those that cannot be opened are logged
  // ("Could not open ...") and left out.
  static std::vector<File> OpenFiles(const UploadFiles& files);

  explicit UploadAttempt(std::vector<File> files);
  UploadAttempt(const UploadAttempt&) = delete;
  UploadAttempt& operator=(const UploadAttempt&) = delete;

  // The header, the first message of the series.
  dock_proto::DockResponse MakeHeader(const CrashParameters& parameters);

  // The current file's chunk at |offset|, read now; false when the read
  // fails or the file ended early. The message is the series' last
  // (ASYNC_SUCCESS) when it ends the last file.
  bool MakeChunk(uint64_t offset, dock_proto::DockResponse* message);
  // Where the chunk at |offset| ends.
  uint64_t ChunkEnd(uint64_t offset) const;

  bool has_file() const { return current_ < files_.size(); }
  const File& file() const { return files_[current_]; }
  // Moves on to the next file, closing this one.
  void NextFile(bool delivered);
  // Closes every file; the attempt has ended.
  void Finish();

  bool finished() const { return finished_; }
  int delivered_files() const { return delivered_files_; }

 private:
  friend class base::RefCountedThreadSafe<UploadAttempt>;
  ~UploadAttempt();

  bool last_file() const { return current_ + 1 == files_.size(); }

  std::vector<File> files_;
  size_t current_ = 0;
  AsyncResponseIdSource series_;
  int delivered_files_ = 0;
  bool finished_ = false;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_ATTEMPT_H_
