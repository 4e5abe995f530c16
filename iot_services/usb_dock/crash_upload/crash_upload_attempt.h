// UploadAttempt: one attempt to hand one dump-directory entry to the
// tablet: a CrashHeader, then each file as CrashFile chunks, all under one
// fresh message series. Every task of the attempt (the messages waiting to
// be sent, the router's completions, the time-out) holds a reference, so a
// completion that comes after its attempt ended finds that attempt, never
// the next one (see docs/crash_upload.md).
//
// Reference counts may drop on any sequence, and ended() is read on the
// main sequence; everything else is used on the upload sequence only.

#ifndef IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_CRASH_UPLOAD_ATTEMPT_H_
#define IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_CRASH_UPLOAD_ATTEMPT_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/files/scoped_file.h"
#include "base/memory/ref_counted.h"
#include "iot_services/usb_dock/crash_upload/crash_parameters.h"
#include "iot_services/usb_dock/link/dock_proto.h"
#include "iot_services/usb_dock/link/dock_response_builder.h"

namespace ondrel {

class UploadAttempt : public base::RefCountedThreadSafe<UploadAttempt> {
 public:
  // Files are sent in chunks of at most this size, one message each.
  static constexpr uint64_t kChunkSize = 0xffc00;

  // The entry's file being sent; the only one open.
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

  // What one message of the series is.
  struct Message {
    enum class Kind { kHeader, kChunk };
    Kind kind = Kind::kHeader;
    // For a chunk: its file's upload name and whether it ends the file.
    std::string file_name;
    bool ends_file = false;
  };

  enum class Next {
    kMessage,   // the next message was made
    kSkipped,   // a file could not be read at all and is left out
    kFailed,    // a file could not be read after part of it was made
    kNone,      // everything was made already
  };

  // Sends |files| (upload name to path) in their order. A file is opened
  // when its turn comes and closed before the next one is opened, so an
  // entry holds one descriptor however many files it lists. Only regular
  // files are read, never waiting on a pipe; one that cannot be opened is
  // logged ("Could not open ...") and left out. The first readable file is
  // opened here already.
  explicit UploadAttempt(const UploadFiles& files);
  UploadAttempt(const UploadAttempt&) = delete;
  UploadAttempt& operator=(const UploadAttempt&) = delete;

  // The header, the first message of the series.
  dock_proto::DockResponse MakeHeader(const CrashParameters& parameters);

  // Makes the next chunk (reading it now) into |message| and |info|. After
  // kSkipped or kFailed, |path| names the file that could not be read.
  Next MakeNextChunk(dock_proto::DockResponse* message, Message* info,
                     std::string* path);
  // No file of the entry is left to read from (none was readable, or
  // every chunk was made).
  bool all_made() const { return !current_.fd.is_valid(); }

  // Messages made but not yet completed.
  int outstanding = 0;
  // Files whose every chunk the tablet acknowledged.
  int delivered_files = 0;

  // Closes every file; the attempt has ended. Readable on any sequence.
  void End();
  bool ended() const { return ended_.load(std::memory_order_acquire); }

 private:
  friend class base::RefCountedThreadSafe<UploadAttempt>;
  ~UploadAttempt();

  // Closes the current file and opens the next readable one, if any.
  void OpenNextFile();

  // Upload name and path of each file, in upload order.
  const std::vector<std::pair<std::string, std::string>> files_;
  // The next of |files_| to open.
  size_t next_file_ = 0;
  // The file the next chunk comes from, at |next_offset_|.
  File current_;
  uint64_t next_offset_ = 0;
  AsyncResponseIdSource series_;
  // Reused for every chunk: its payload keeps its size, so reading the next
  // chunk into it costs no allocation and no zeroing.
  dock_proto::DovrelDockResponse chunk_message_;
  std::atomic<bool> ended_{false};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_CRASH_UPLOAD_ATTEMPT_H_
