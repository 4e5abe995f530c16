/*
 * Feeds an in-memory string to one pipe at a time. Read() reports the size and writes what fits;
 * when the pipe is full, the watcher calls OnWritable(), which resumes at position_. Closing the
 * pipe marks the end of the data.
 */
#include "services/network/public/cpp/upload_string_pipe_source.h"

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"

namespace network {

UploadStringPipeSource::UploadStringPipeSource(std::string data)
    : data_(std::move(data)) {}

UploadStringPipeSource::~UploadStringPipeSource() = default;

mojo::PendingRemote<mojom::DataPipeGetter>
UploadStringPipeSource::BindNewRemote() {
  receivers_.Clear();
  DropPipe();
  mojo::PendingRemote<mojom::DataPipeGetter> remote;
  receivers_.Add(this, remote.InitWithNewPipeAndPassReceiver());
  return remote;
}

void UploadStringPipeSource::Read(mojo::ScopedDataPipeProducerHandle pipe,
                                  ReadCallback callback) {
  // Clones share pipe_ and position_, so a Read() from any receiver cuts off the one in progress.
  DropPipe();
  position_ = 0;
  std::move(callback).Run(0, data_.size());
  pipe_ = std::move(pipe);
  watcher_.Watch(pipe_, mojo::MOJO_HANDLE_SIGNAL_WRITABLE,
                 base::BindRepeating(&UploadStringPipeSource::OnWritable,
                                     base::Unretained(this)));
  WriteData();
}

void UploadStringPipeSource::Clone(
    mojo::PendingReceiver<mojom::DataPipeGetter> receiver) {
  receivers_.Add(this, std::move(receiver));
}

void UploadStringPipeSource::OnWritable(mojo::MojoResult result,
                                        const mojo::HandleSignalsState& state) {
  WriteData();
}

void UploadStringPipeSource::WriteData() {
  while (position_ < data_.size()) {
    // If every write is taken whole, 70000 bytes go out as 32768, 32768 and 4464.
    uint32_t size = static_cast<uint32_t>(
        std::min(kMaxWriteSize, data_.size() - position_));
    mojo::MojoResult result = pipe_.WriteData(data_.data() + position_, &size,
                                        mojo::MOJO_WRITE_DATA_FLAG_NONE);
    if (result == mojo::MOJO_RESULT_SHOULD_WAIT) {
      watcher_.ArmOrNotify();
      return;
    }
    if (result != mojo::MOJO_RESULT_OK)
      break;  // The reader is gone.
    // The pipe may take fewer bytes than offered; size now holds the count it took.
    position_ += size;
  }
  // Reached after the last byte, after a failed write, and at once for an empty string.
  DropPipe();
}

void UploadStringPipeSource::DropPipe() {
  // Stop watching before the handle it watches is closed.
  watcher_.Cancel();
  pipe_.reset();
}

}  // namespace network
