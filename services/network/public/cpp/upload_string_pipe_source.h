// Serves a long upload string through data pipes (network.mojom.
// DataPipeGetter): each Read() writes the whole string from its start into
// the pipe it is given, in pieces of at most 32 KiB.
#ifndef SERVICES_NETWORK_PUBLIC_CPP_UPLOAD_STRING_PIPE_SOURCE_H_
#define SERVICES_NETWORK_PUBLIC_CPP_UPLOAD_STRING_PIPE_SOURCE_H_

#include <string>

#include "mojo/public/cpp/bindings/pending_remote.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/public/cpp/system/data_pipe.h"
#include "mojo/public/cpp/system/simple_watcher.h"
#include "services/network/public/mojom/data_pipe_getter.mojom.h"

namespace network {

class UploadStringPipeSource : public mojom::DataPipeGetter {
 public:
  static constexpr size_t kMaxWriteSize = 32 * 1024;

  explicit UploadStringPipeSource(std::string data);
  UploadStringPipeSource(const UploadStringPipeSource&) = delete;
  UploadStringPipeSource& operator=(const UploadStringPipeSource&) = delete;
  ~UploadStringPipeSource() override;

  // Drops every receiver and any pipe being written, and returns a remote
  // bound to this source (one per attempt of a load).
  mojo::PendingRemote<mojom::DataPipeGetter> BindNewRemote();

  // mojom::DataPipeGetter:
  void Read(mojo::ScopedDataPipeProducerHandle pipe,
            ReadCallback callback) override;
  void Clone(mojo::PendingReceiver<mojom::DataPipeGetter> receiver) override;

 private:
  void WriteData();
  void OnWritable(mojo::MojoResult result,
                  const mojo::HandleSignalsState& state);
  void DropPipe();

  const std::string data_;
  mojo::ReceiverSet<mojom::DataPipeGetter> receivers_;
  mojo::ScopedDataPipeProducerHandle pipe_;
  mojo::SimpleWatcher watcher_;
  size_t position_ = 0;
};

}  // namespace network

#endif  // SERVICES_NETWORK_PUBLIC_CPP_UPLOAD_STRING_PIPE_SOURCE_H_
