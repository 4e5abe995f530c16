// The body handlers that read through a PipeBodyReader on the loader's
// sequence: into a string, into nothing (headers only), or out to a
// StreamConsumer.
#ifndef SERVICES_NETWORK_PUBLIC_CPP_BODY_HANDLERS_H_
#define SERVICES_NETWORK_PUBLIC_CPP_BODY_HANDLERS_H_

#include <cstdint>
#include <memory>
#include <string>

#include "base/memory/weak_ptr.h"
#include "services/network/public/cpp/body_handler.h"
#include "services/network/public/cpp/pipe_body_reader.h"
#include "services/network/public/cpp/simple_url_loader.h"

namespace network {

// Each handler is both the loader's view of the body and the delegate of the reader it owns, so
// bytes come in from the reader while completion and retry come in from the loader. The reader is
// created when a pipe arrives and dropped at completion or before a retry, so it is null outside
// an attempt. The handlers differ in what they do with a chunk and in what they hand over at the
// end.
class StringBodyHandler : public BodyHandler, public PipeBodyReader::Delegate {
 public:
  StringBodyHandler(SimpleURLLoader* loader,
                    bool want_download_progress,
                    SimpleURLLoader::BodyAsStringCallback callback,
                    int64_t max_body_size);
  ~StringBodyHandler() override;

  void OnBodyPipe(mojo::ScopedDataPipeConsumerHandle body) override;
  void NotifyCompletion(bool destroy_results) override;
  void PrepareToRetry(base::OnceClosure start) override;

  int OnDataRead(uint32_t length, const char* data) override;
  void OnDone(int error, int64_t total) override;

 private:
  SimpleURLLoader::BodyAsStringCallback callback_;
  // Passed to the reader of every attempt, so the limit applies to each attempt separately.
  const int64_t max_body_size_;
  // Null until a pipe arrives and again after PrepareToRetry.
  std::unique_ptr<std::string> body_;
  std::unique_ptr<PipeBodyReader> reader_;
};

// Takes no progress flag: it passes false to the base and never reports progress.
class HeaderOnlyHandler : public BodyHandler, public PipeBodyReader::Delegate {
 public:
  HeaderOnlyHandler(SimpleURLLoader* loader,
                    SimpleURLLoader::HeadersOnlyCallback callback);
  ~HeaderOnlyHandler() override;

  void OnBodyPipe(mojo::ScopedDataPipeConsumerHandle body) override;
  void NotifyCompletion(bool destroy_results) override;
  void PrepareToRetry(base::OnceClosure start) override;

  int OnDataRead(uint32_t length, const char* data) override;
  void OnDone(int error, int64_t total) override;

 private:
  SimpleURLLoader::HeadersOnlyCallback callback_;
  std::unique_ptr<PipeBodyReader> reader_;
};

// Takes one chunk at a time: after each one, reading waits until the consumer runs its resume
// closure.
class StreamBodyHandler : public BodyHandler, public PipeBodyReader::Delegate {
 public:
  StreamBodyHandler(SimpleURLLoader* loader,
                    bool want_download_progress,
                    StreamConsumer* consumer);
  ~StreamBodyHandler() override;

  void OnBodyPipe(mojo::ScopedDataPipeConsumerHandle body) override;
  void NotifyCompletion(bool destroy_results) override;
  void PrepareToRetry(base::OnceClosure start) override;

  int OnDataRead(uint32_t length, const char* data) override;
  void OnDone(int error, int64_t total) override;

 private:
  // Reading goes on; called from inside OnStreamData it goes on in a later
  // task, never recursively.
  void Resume();

  // Not owned; it must stay valid until its last call, OnStreamComplete, or until the handler is
  // destroyed.
  StreamConsumer* const consumer_;
  std::unique_ptr<PipeBodyReader> reader_;
  bool in_consumer_call_ = false;
  // Declared last so that it is destroyed first, which cancels outstanding resume closures before
  // the other members go.
  base::WeakPtrFactory<StreamBodyHandler> weak_factory_{this};
};

}  // namespace network

#endif  // SERVICES_NETWORK_PUBLIC_CPP_BODY_HANDLERS_H_
