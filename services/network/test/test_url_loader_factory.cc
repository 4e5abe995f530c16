/*
 * Turns each StartLoad call into a TestLoad kept in |loads_|, through which a test then plays the
 * server. The answers go out over the load's client remote in the order of the calls, and nothing
 * here enforces a sensible order. The loads are held by pointer, so a TestLoad* stays valid while
 * the list grows.
 */
#include "services/network/test/test_url_loader_factory.h"

#include <utility>

#include "base/functional/callback_helpers.h"
#include "mojo/core/endpoint.h"
#include "net/url_request/redirect_details.h"
#include "services/network/test/test_responses.h"

namespace network::test {

TestLoad::TestLoad(mojo::PendingReceiver<mojom::URLLoader> loader,
                   int32_t request_id,
                   uint32_t options,
                   const LoaderRequest& request,
                   mojo::PendingRemote<mojom::URLLoaderClient> client,
                   const TrafficAnnotation& annotation)
    : loader_(this, std::move(loader)),
      request_id_(request_id),
      options_(options),
      request_(request),
      client_(std::move(client)),
      annotation_(annotation) {}

TestLoad::~TestLoad() = default;

void TestLoad::Redirect(const url::Url& new_url, int status_code) {
  net::RedirectDetails details;
  details.status_code = status_code;
  details.new_method = "GET";
  details.new_url = new_url;
  client_->OnRedirect(details, MakeResponseHead(
                                   "HTTP/1.1 " + std::to_string(status_code) +
                                   " Found"));
}

void TestLoad::RespondWithHead(const std::string& status_line) {
  client_->OnResponseHead(MakeResponseHead(status_line));
}

void TestLoad::SendBody(std::string body) {
  // The string source writes a whole string into a pipe as room appears,
  // then closes it.
  auto writer = std::make_unique<UploadStringPipeSource>(std::move(body));
  writer->Read(SendBodyPipe(), base::DoNothing());
  // Writing continues after this call returns, so the writer is kept for the life of the load.
  body_writers_.push_back(std::move(writer));
}

mojo::ScopedDataPipeProducerHandle TestLoad::SendBodyPipe() {
  mojo::ScopedDataPipeProducerHandle producer;
  mojo::ScopedDataPipeConsumerHandle consumer;
  CHECK_EQ(mojo::CreateDataPipe(0, producer, consumer), mojo::MOJO_RESULT_OK);
  // The client gets the reading end before anything has been written.
  client_->OnBodyPipeReady(std::move(consumer));
  return producer;
}

void TestLoad::Complete(int error, int64_t announced_body_length) {
  client_->OnLoadComplete(MakeCompletion(error, announced_body_length));
}

// Does not wait for the body to be read: the completion may reach the client while data is still
// in the pipe. A body of "hello" announces 5.
void TestLoad::RespondWith(const std::string& body) {
  RespondWithHead();
  SendBody(body);
  Complete(0, static_cast<int64_t>(body.size()));
}

void TestLoad::DropClient() {
  client_.reset();
}

void TestLoad::SendRawToClient(std::vector<uint8_t> bytes) {
  // The first call takes the pipe out of |client_| and later calls reuse it. Typed answers such as
  // Complete() must therefore come before this one.
  if (client_)
    raw_client_ = client_.Unbind().PassPipe();
  mojo::core::RawMessage raw;
  raw.bytes = std::move(bytes);
  raw_client_.endpoint()->Send(std::move(raw));
}

void TestLoad::ContinueRedirect(
    const std::vector<std::string>& removed_headers,
    const net::HttpRequestHeaders& modified_headers,
    const net::HttpRequestHeaders& modified_headers_2,
    const std::optional<url::Url>& new_url) {
  // Only the removed names are recorded; the other arguments are dropped.
  continued_redirects_.push_back(removed_headers);
}

TestURLLoaderFactory::TestURLLoaderFactory() = default;
TestURLLoaderFactory::~TestURLLoaderFactory() = default;

mojo::PendingRemote<mojom::URLLoaderFactory>
TestURLLoaderFactory::BindNewRemote() {
  mojo::PendingRemote<mojom::URLLoaderFactory> remote;
  receivers_.Add(this, remote.InitWithNewPipeAndPassReceiver());
  return remote;
}

void TestURLLoaderFactory::StartLoad(
    mojo::PendingReceiver<mojom::URLLoader> loader,
    int32_t request_id,
    uint32_t options,
    const LoaderRequest& request,
    mojo::PendingRemote<mojom::URLLoaderClient> client,
    const TrafficAnnotation& annotation) {
  loads_.push_back(std::make_unique<TestLoad>(std::move(loader), request_id,
                                              options, request,
                                              std::move(client), annotation));
  // Runs after the load is stored, so last_load() already returns it inside the callback.
  if (on_load_)
    on_load_.Run(loads_.back().get());
}

void TestURLLoaderFactory::Clone(
    mojo::PendingReceiver<mojom::URLLoaderFactory> factory) {
  ++clones_;
  receivers_.Add(this, std::move(factory));
}

}  // namespace network::test
