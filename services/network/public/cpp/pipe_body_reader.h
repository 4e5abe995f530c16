// Reads a response body from a data pipe, at most a given number of bytes,
// and hands each piece to a delegate. Used by the simple URL loader's body
// handlers, on the sequence that starts it.
#ifndef SERVICES_NETWORK_PUBLIC_CPP_PIPE_BODY_READER_H_
#define SERVICES_NETWORK_PUBLIC_CPP_PIPE_BODY_READER_H_

#include <cstdint>

#include "base/memory/weak_ptr.h"
#include "mojo/public/cpp/system/data_pipe.h"
#include "mojo/public/cpp/system/simple_watcher.h"

namespace network {

class PipeBodyReader {
 public:
  class Delegate {
   public:
    // Returns a network error number: 0 to go on, -1 to pause until
    // ReadData() is called again, anything else to stop with that error.
    // May destroy the reader.
    virtual int OnDataRead(uint32_t length, const char* data) = 0;
    // The body ended (|error| 0) or reading stopped with |error|; |total|
    // bytes were handed over. May destroy the reader.
    virtual void OnDone(int error, int64_t total) = 0;

   protected:
    virtual ~Delegate() = default;
  };

  // A negative |max_body_size| allows no body at all.
  PipeBodyReader(Delegate* delegate, int64_t max_body_size);
  PipeBodyReader(const PipeBodyReader&) = delete;
  PipeBodyReader& operator=(const PipeBodyReader&) = delete;
  ~PipeBodyReader();

  void Start(mojo::ScopedDataPipeConsumerHandle body);
  // Reads what the pipe offers until it must wait, the body ends, the
  // delegate pauses or an error stops it.
  void ReadData();

  int64_t total() const { return total_; }

 private:
  void OnReadable(mojo::MojoResult result,
                  const mojo::HandleSignalsState& state);
  void ClosePipe();

  Delegate* const delegate_;
  const int64_t max_body_size_;
  mojo::ScopedDataPipeConsumerHandle body_;
  mojo::SimpleWatcher watcher_;
  int64_t total_ = 0;
  int pending_error_ = 0;
  base::WeakPtrFactory<PipeBodyReader> weak_factory_{this};
};

}  // namespace network

#endif  // SERVICES_NETWORK_PUBLIC_CPP_PIPE_BODY_READER_H_
