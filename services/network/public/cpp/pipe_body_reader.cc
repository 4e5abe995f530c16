/*
 * Pulls a body out of a data pipe in a loop, handing each chunk to the delegate straight from the
 * pipe's buffer. Start() takes the pipe and reads at once; when the pipe runs dry the watcher
 * calls back into the loop. The running total enforces the size limit, and a pending error ends
 * the loop, closes the pipe and reports through OnDone().
 */
#include "services/network/public/cpp/pipe_body_reader.h"

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "net/base/net_errors.h"

namespace network {

PipeBodyReader::PipeBodyReader(Delegate* delegate, int64_t max_body_size)
    : delegate_(delegate), max_body_size_(std::max<int64_t>(max_body_size, 0)) {}

PipeBodyReader::~PipeBodyReader() = default;

void PipeBodyReader::Start(mojo::ScopedDataPipeConsumerHandle body) {
  body_ = std::move(body);
  watcher_.Watch(body_,
                 mojo::MOJO_HANDLE_SIGNAL_READABLE |
                     mojo::MOJO_HANDLE_SIGNAL_PEER_CLOSED,
                 base::BindRepeating(&PipeBodyReader::OnReadable,
                                     base::Unretained(this)));
  ReadData();
}

void PipeBodyReader::OnReadable(mojo::MojoResult result,
                                const mojo::HandleSignalsState& state) {
  ReadData();
}

void PipeBodyReader::ReadData() {
  while (pending_error_ == net::OK) {
    const void* data;
    uint32_t available;
    mojo::MojoResult result = body_.BeginReadData(&data, &available);
    if (result == mojo::MOJO_RESULT_SHOULD_WAIT) {
      // The watcher has to be armed again after each wait, or no further OnReadable() would come.
      watcher_.ArmOrNotify();
      return;
    }
    if (result != mojo::MOJO_RESULT_OK) {
      // The writer closed the pipe: the body is complete.
      ClosePipe();
      delegate_->OnDone(net::OK, total_);
      return;
    }
    uint32_t length = available;
    if (length > max_body_size_ - total_) {
      // With a limit of 10, 8 bytes read and 5 available, 2 are still delivered before the error
      // is reported.
      length = static_cast<uint32_t>(max_body_size_ - total_);
      pending_error_ = net::ERR_INSUFFICIENT_RESOURCES;
    }
    total_ += length;
    base::WeakPtr<PipeBodyReader> self = weak_factory_.GetWeakPtr();
    int delegate_result =
        delegate_->OnDataRead(length, static_cast<const char*>(data));
    // The delegate may have destroyed the reader, so no member is touched before this check.
    if (!self)
      return;
    body_.EndReadData(length);
    if (delegate_result == net::ERR_IO_PENDING)
      return;  // Paused until the delegate calls ReadData().
    if (delegate_result != net::OK)
      pending_error_ = delegate_result;
  }
  ClosePipe();
  delegate_->OnDone(pending_error_, total_);
}

void PipeBodyReader::ClosePipe() {
  watcher_.Cancel();
  body_.reset();
}

}  // namespace network
