/*
 * Implements the shared handler base and the three handlers that read the body on the loader's own
 * sequence. For each attempt the loader passes in a pipe, a new PipeBodyReader feeds the chunks to
 * OnDataRead, and OnDone forwards the end to the loader through BodyDone. The loader then calls
 * either PrepareToRetry, which drops the reader before another attempt, or NotifyCompletion, which
 * drops it and hands over the result.
 */
#include "services/network/public/cpp/body_handlers.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/task/sequenced_task_runner.h"
#include "net/base/net_errors.h"
#include "net/http/response_headers.h"

namespace network {

// ------------------------------------------------------------- base

BodyHandler::BodyHandler(SimpleURLLoader* loader, bool want_download_progress)
    : loader_(loader), want_download_progress_(want_download_progress) {}

BodyHandler::~BodyHandler() = default;

void BodyHandler::BodyDone(int error, int64_t total) {
  loader_->OnBodyDone(error, total);
}

// Posted rather than called, so the loader's progress handling never runs inside the reader's data
// callback. The weak pointer drops the report if the loader is gone by then.
void BodyHandler::ReportProgress(int64_t total) {
  if (!want_download_progress_)
    return;
  base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
      FROM_HERE, base::BindOnce(&SimpleURLLoader::OnBodyHandlerProgress,
                                loader_->weak_factory_.GetWeakPtr(), total));
}

int BodyHandler::LoaderNetError() const {
  return loader_->GetNetError();
}

// The pointer is borrowed from the loader's stored head; a caller that keeps the headers must take
// a reference.
net::ResponseHeaders* BodyHandler::LoaderHeaders() const {
  const mojom::ResponseHead* head = loader_->GetResponseHead();
  return head ? head->headers.get() : nullptr;
}

// ------------------------------------------------------------- string

StringBodyHandler::StringBodyHandler(
    SimpleURLLoader* loader,
    bool want_download_progress,
    SimpleURLLoader::BodyAsStringCallback callback,
    int64_t max_body_size)
    : BodyHandler(loader, want_download_progress),
      callback_(std::move(callback)),
      max_body_size_(max_body_size) {}

StringBodyHandler::~StringBodyHandler() = default;

void StringBodyHandler::OnBodyPipe(mojo::ScopedDataPipeConsumerHandle body) {
  // Each attempt starts with an empty string, so a retry cannot append to an earlier body.
  body_ = std::make_unique<std::string>();
  reader_ = std::make_unique<PipeBodyReader>(this, max_body_size_);
  reader_->Start(std::move(body));
}

int StringBodyHandler::OnDataRead(uint32_t length, const char* data) {
  body_->append(data, length);
  ReportProgress(reader_->total());
  return net::OK;
}

void StringBodyHandler::OnDone(int error, int64_t total) {
  BodyDone(error, total);
}

void StringBodyHandler::NotifyCompletion(bool destroy_results) {
  reader_.reset();
  if (destroy_results)
    body_.reset();
  // The callback gets null when results are destroyed or when no pipe ever arrived; an empty body
  // that did arrive is a non-null empty string. This comes last because the callback may destroy
  // the loader.
  std::move(callback_).Run(std::move(body_));
}

void StringBodyHandler::PrepareToRetry(base::OnceClosure start) {
  body_.reset();
  reader_.reset();
  std::move(start).Run();
}

// ------------------------------------------------------------- headers

HeaderOnlyHandler::HeaderOnlyHandler(
    SimpleURLLoader* loader,
    SimpleURLLoader::HeadersOnlyCallback callback)
    : BodyHandler(loader, /*want_download_progress=*/false),
      callback_(std::move(callback)) {}

HeaderOnlyHandler::~HeaderOnlyHandler() = default;

void HeaderOnlyHandler::OnBodyPipe(mojo::ScopedDataPipeConsumerHandle body) {
  // The body is still read to its end, without a size limit, because the reader's OnDone is what
  // reports the body as done.
  reader_ = std::make_unique<PipeBodyReader>(this, SimpleURLLoader::kUnbounded);
  reader_->Start(std::move(body));
}

int HeaderOnlyHandler::OnDataRead(uint32_t length, const char* data) {
  return net::OK;  // Discarded.
}

void HeaderOnlyHandler::OnDone(int error, int64_t total) {
  BodyDone(error, total);
}

void HeaderOnlyHandler::NotifyCompletion(bool destroy_results) {
  reader_.reset();
  // Takes a reference of its own, so the headers stay valid if the callback destroys the loader.
  // It is null when there is no response head.
  std::move(callback_).Run(
      base::scoped_refptr<net::ResponseHeaders>(LoaderHeaders()));
}

void HeaderOnlyHandler::PrepareToRetry(base::OnceClosure start) {
  reader_.reset();
  std::move(start).Run();
}

// ------------------------------------------------------------- stream

StreamBodyHandler::StreamBodyHandler(SimpleURLLoader* loader,
                                     bool want_download_progress,
                                     StreamConsumer* consumer)
    : BodyHandler(loader, want_download_progress), consumer_(consumer) {}

StreamBodyHandler::~StreamBodyHandler() = default;

void StreamBodyHandler::OnBodyPipe(mojo::ScopedDataPipeConsumerHandle body) {
  reader_ = std::make_unique<PipeBodyReader>(this, SimpleURLLoader::kUnbounded);
  reader_->Start(std::move(body));
}

int StreamBodyHandler::OnDataRead(uint32_t length, const char* data) {
  // The consumer may destroy the loader, and this handler with it, inside OnStreamData. The weak
  // pointer tells whether members may still be touched afterwards.
  base::WeakPtr<StreamBodyHandler> self = weak_factory_.GetWeakPtr();
  in_consumer_call_ = true;
  consumer_->OnStreamData(
      std::string_view(data, length),
      base::BindOnce(&StreamBodyHandler::Resume, weak_factory_.GetWeakPtr()));
  if (self) {
    ReportProgress(reader_->total());
    in_consumer_call_ = false;
  }
  return net::ERR_IO_PENDING;  // Wait for the resume closure.
}

void StreamBodyHandler::Resume() {
  // If the consumer resumes before OnStreamData returns, the flag is still set and a task is
  // posted; when that task runs the flag is clear and reading continues. Reading directly would
  // nest one OnDataRead inside another.
  if (in_consumer_call_) {
    base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
        FROM_HERE, base::BindOnce(&StreamBodyHandler::Resume,
                                  weak_factory_.GetWeakPtr()));
    return;
  }
  // A closure run after completion finds no reader and does nothing.
  if (reader_)
    reader_->ReadData();
}

void StreamBodyHandler::OnDone(int error, int64_t total) {
  BodyDone(error, total);
}

void StreamBodyHandler::NotifyCompletion(bool destroy_results) {
  reader_.reset();
  consumer_->OnStreamComplete(LoaderNetError() == net::OK);
}

void StreamBodyHandler::PrepareToRetry(base::OnceClosure start) {
  reader_.reset();
  // The consumer decides when the next attempt begins: it starts once |start| is run.
  consumer_->OnStreamRetry(std::move(start));
}

}  // namespace network
