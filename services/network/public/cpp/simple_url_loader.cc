/*
 * Runs one URL request, with optional retries, and passes its body to a handler that suits the
 * chosen kind of load. Settings come first, then one of the Load methods installs the handler and
 * starts an attempt. The client calls record what happened in the attempt state, and the body
 * handler reports the body's end separately. CheckComplete() joins these two ends and decides
 * between a retry and Finish(), which closes the pipes and notifies the handler. Caller callbacks
 * may destroy the loader, so a weak pointer is tested after those that are followed by more work.
 */
#include "services/network/public/cpp/simple_url_loader.h"

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/strings/string_util.h"
#include "net/base/net_errors.h"
#include "net/http/response_headers.h"
#include "services/network/public/cpp/body_handler.h"
#include "services/network/public/cpp/body_handlers.h"
#include "services/network/public/cpp/file_body_handler.h"
#include "services/network/public/cpp/upload_string_pipe_source.h"
#include "url/origin.h"

namespace network {

// What one attempt has seen; replaced at every retry.
struct SimpleURLLoader::RequestAttemptState {
  // CheckComplete() waits for this and, once a body has started, for body_completed too; the two
  // can come in either order.
  bool request_completed = false;
  bool body_started = false;
  bool body_completed = false;
  int64_t received_body_size = 0;
  // Set by Finish() alone. It makes later calls to Finish() do nothing and stops a retry that was
  // still being prepared.
  bool finished = false;
  // Stays at this value while the attempt is running, so GetNetError() can be asked at any time.
  int net_error = net::ERR_IO_PENDING;
  bool completion_flag = false;
  int redirects = 0;
  // Also serves as the mark that a head has arrived: a second head or a late redirect is refused
  // when it is set, and a body is refused when it is not.
  mojom::ResponseHeadPtr response_head;
  // Dropped again when the loader reports an error of its own, such as a wrong body length,
  // because the status would then contradict the result.
  std::optional<LoadCompletionStatus> completion_status;
};

namespace {

// The headers that carry credentials or cookies: not sent on to another
// origin.
constexpr const char* kCrossOriginRemovedHeaders[] = {"Authorization",
                                                      "Cookie"};

// Compares without regard to case, so if the redirect callback has already listed "cookie",
// "Cookie" is not added a second time.
void AddRemovedHeader(std::vector<std::string>* removed,
                      std::string_view name) {
  for (const std::string& present : *removed) {
    if (base::EqualsCaseInsensitiveASCII(present, name))
      return;
  }
  removed->emplace_back(name);
}

}  // namespace

std::unique_ptr<SimpleURLLoader> SimpleURLLoader::Create(
    std::unique_ptr<LoaderRequest> request,
    const TrafficAnnotation& annotation) {
  return std::unique_ptr<SimpleURLLoader>(
      new SimpleURLLoader(std::move(request), annotation));
}

// The request must not be null. The URL is read from the member because the parameter has been
// moved from by then, which requires request_ to be declared before final_url_.
SimpleURLLoader::SimpleURLLoader(std::unique_ptr<LoaderRequest> request,
                                 const TrafficAnnotation& annotation)
    : request_(std::move(request)),
      annotation_(annotation),
      attempt_(std::make_unique<RequestAttemptState>()),
      final_url_(request_->url) {}

SimpleURLLoader::~SimpleURLLoader() = default;

// ------------------------------------------------------------- settings

void SimpleURLLoader::SetRedirectCallback(RedirectCallback callback) {
  redirect_callback_ = std::move(callback);
}

void SimpleURLLoader::SetResponseStartedCallback(
    ResponseStartedCallback callback) {
  response_started_callback_ = std::move(callback);
}

void SimpleURLLoader::SetUploadProgressCallback(
    UploadProgressCallback callback) {
  upload_progress_callback_ = std::move(callback);
}

void SimpleURLLoader::SetDownloadProgressCallback(
    DownloadProgressCallback callback) {
  download_progress_callback_ = std::move(callback);
}

void SimpleURLLoader::SetKeepPartialResults(bool keep) {
  keep_partial_results_ = keep;
}

void SimpleURLLoader::SetAcceptHttpErrors(bool accept) {
  accept_http_errors_ = accept;
}

// Replaces any upload set earlier. A string up to the limit goes into the request itself, a longer
// one is kept in a pipe source for StartRequest(), and an empty one leaves a body without
// elements.
void SimpleURLLoader::SetUploadString(std::string data,
                                      std::string_view content_type) {
  request_->body = base::MakeRefCounted<LoaderRequestBody>();
  upload_string_source_.reset();
  if (data.size() > kMaxUploadStringInRequest) {
    // Served through a pipe; the body gets its element at each attempt.
    upload_string_source_ =
        std::make_unique<UploadStringPipeSource>(std::move(data));
  } else if (!data.empty()) {
    request_->body->elements().push_back(
        std::vector<uint8_t>(data.begin(), data.end()));
  }
  request_->headers.SetHeader("Content-Type", content_type);
}

void SimpleURLLoader::SetUploadFile(const base::FilePath& path,
                                    std::string_view content_type,
                                    uint64_t offset,
                                    uint64_t length) {
  request_->body = base::MakeRefCounted<LoaderRequestBody>();
  // A pipe source left from an earlier SetUploadString() would make StartRequest() replace the
  // file body with the string.
  upload_string_source_.reset();
  request_->body->elements().push_back(
      BodyFileRange{path, static_cast<int64_t>(offset),
                    static_cast<int64_t>(length), std::nullopt});
  request_->headers.SetHeader("Content-Type", content_type);
}

// Has to be set before loading starts: BeginLoad() clones the factory, and StartRequest() keeps
// the request, only if retries remain.
void SimpleURLLoader::SetRetryPolicy(int max_retries, int retry_mode) {
  remaining_retries_ = max_retries;
  retry_mode_ = retry_mode;
}

void SimpleURLLoader::SetFactoryOptions(uint32_t options) {
  factory_options_ = options;
}

void SimpleURLLoader::SetRequestId(int32_t request_id) {
  request_id_ = request_id;
}

void SimpleURLLoader::SetTimeout(base::TimeDelta timeout) {
  timeout_ = timeout;
}

// ------------------------------------------------------------- results

int SimpleURLLoader::GetNetError() const {
  return attempt_->net_error;
}

const mojom::ResponseHead* SimpleURLLoader::GetResponseHead() const {
  return attempt_->response_head.get();
}

const std::optional<LoadCompletionStatus>&
SimpleURLLoader::GetCompletionStatus() const {
  return attempt_->completion_status;
}

bool SimpleURLLoader::GetCompletionFlag() const {
  return attempt_->completion_flag;
}

int64_t SimpleURLLoader::GetBodySize() const {
  return attempt_->received_body_size;
}

// ------------------------------------------------------------- loading

bool SimpleURLLoader::WantsDownloadProgress() const {
  return !download_progress_callback_.is_null();
}

void SimpleURLLoader::LoadToString(mojom::URLLoaderFactory* factory,
                                   BodyAsStringCallback callback,
                                   int64_t max_body_size) {
  BeginLoad(factory, std::make_unique<StringBodyHandler>(
                         this, WantsDownloadProgress(), std::move(callback),
                         max_body_size));
}

void SimpleURLLoader::LoadToStringUnbounded(mojom::URLLoaderFactory* factory,
                                            BodyAsStringCallback callback) {
  LoadToString(factory, std::move(callback), kUnbounded);
}

void SimpleURLLoader::LoadHeadersOnly(mojom::URLLoaderFactory* factory,
                                      HeadersOnlyCallback callback) {
  // No body is wanted, so progress is not reported, not even the final report that Finish() would
  // otherwise make.
  download_progress_callback_.Reset();
  BeginLoad(factory,
            std::make_unique<HeaderOnlyHandler>(this, std::move(callback)));
}

void SimpleURLLoader::LoadToFile(mojom::URLLoaderFactory* factory,
                                 DownloadToFileCallback callback,
                                 const base::FilePath& path,
                                 int64_t max_body_size) {
  // The priority is read here, before BeginLoad(), because StartRequest() gives up the request
  // when no retries remain.
  BeginLoad(factory, std::make_unique<FileBodyHandler>(
                         this, WantsDownloadProgress(), std::move(callback),
                         path, /*temporary=*/false, max_body_size,
                         request_->priority));
}

void SimpleURLLoader::LoadToTempFile(mojom::URLLoaderFactory* factory,
                                     DownloadToFileCallback callback,
                                     int64_t max_body_size) {
  BeginLoad(factory, std::make_unique<FileBodyHandler>(
                         this, WantsDownloadProgress(), std::move(callback),
                         base::FilePath(), /*temporary=*/true, max_body_size,
                         request_->priority));
}

void SimpleURLLoader::LoadAsStream(mojom::URLLoaderFactory* factory,
                                   StreamConsumer* consumer) {
  BeginLoad(factory, std::make_unique<StreamBodyHandler>(
                         this, WantsDownloadProgress(), consumer));
}

void SimpleURLLoader::BeginLoad(mojom::URLLoaderFactory* factory,
                                std::unique_ptr<BodyHandler> handler) {
  // Installed before the request starts, as the client calls and Finish() use the handler without
  // checking for null.
  body_handler_ = std::move(handler);
  // The caller's factory is used only during this call. Retries happen later and go through the
  // loader's own clone.
  if (remaining_retries_ >= 1)
    factory->Clone(factory_for_retries_.BindNewPipeAndPassReceiver());
  StartRequest(factory);
}

void SimpleURLLoader::StartRequest(mojom::URLLoaderFactory* factory) {
  if (upload_progress_callback_)
    request_->flags |= LoaderRequest::kUploadProgressFlag;
  if (upload_string_source_) {
    // Each attempt gets a new body with a newly bound pipe, since the previous attempt may have
    // used up its own.
    request_->body = base::MakeRefCounted<LoaderRequestBody>();
    request_->body->elements().push_back(
        upload_string_source_->BindNewRemote());
  }
  factory->StartLoad(url_loader_.BindNewPipeAndPassReceiver(), request_id_,
                     factory_options_, *request_,
                     client_receiver_.BindNewPipeAndPassRemote(), annotation_);
  // The receiver is a member and runs no handler once it is reset or destroyed, so the unretained
  // pointer cannot outlast the loader.
  client_receiver_.set_disconnect_handler(base::BindOnce(
      &SimpleURLLoader::OnClientPipeClosed, base::Unretained(this)));
  // The time-out covers one attempt, as each start sets the timer afresh. It is not stopped by
  // RetryRequest(), so it also runs while the handler prepares for the retry.
  if (!timeout_.is_zero()) {
    timeout_timer_.Start(FROM_HERE, timeout_,
                         base::BindOnce(&SimpleURLLoader::Finish,
                                        weak_factory_.GetWeakPtr(),
                                        net::ERR_TIMED_OUT));
  }
  // On the last attempt the request and the cloned factory are no longer needed. With one retry
  // allowed, the first start keeps both; RetryRequest() lowers the count to 0, and the second
  // start releases them, after StartLoad() has used them.
  if (remaining_retries_ == 0) {
    request_.reset();
    factory_for_retries_.reset();
  }
}

void SimpleURLLoader::StartRetry() {
  // The body handler may start the retry late (a stream consumer when it
  // likes, a file handler after a trip to its file sequence): by then the
  // time-out may have ended the load, and a finished load starts nothing.
  if (attempt_->finished)
    return;
  StartRequest(factory_for_retries_.get());
}

// Callers must have checked that a retry remains, which also guarantees that request_ still
// exists.
void SimpleURLLoader::RetryRequest() {
  --remaining_retries_;
  ++retry_count_;
  // The old pipes go first, so that no late message from the previous attempt is recorded in the
  // new attempt's state.
  client_receiver_.reset();
  url_loader_.reset();
  attempt_ = std::make_unique<RequestAttemptState>();
  // The next attempt asks for the request's own URL again.
  final_url_ = request_->url;
  // The handler decides when to run this callback. The weak pointer turns it into nothing if the
  // loader is gone by then.
  body_handler_->PrepareToRetry(base::BindOnce(&SimpleURLLoader::StartRetry,
                                               weak_factory_.GetWeakPtr()));
}

// ------------------------------------------------------------- client

void SimpleURLLoader::OnParsedHeaders(mojom::ParsedHeadersDataPtr data) {}
void SimpleURLLoader::OnDataBlock(mojo_base::BigBuffer data) {}
void SimpleURLLoader::OnSizeDelta(int32_t delta) {}

void SimpleURLLoader::OnRedirect(const net::RedirectDetails& details,
                                 mojom::ResponseHeadPtr head) {
  // Redirects come before the final head, so one arriving after it breaks the expected order.
  if (attempt_->response_head)
    return Finish(net::ERR_UNEXPECTED);
  // The count belongs to the attempt and starts at 0 after a retry. Exactly kMaxRedirects are
  // followed and the next one fails the load.
  if (++attempt_->redirects > kMaxRedirects)
    return Finish(net::ERR_TOO_MANY_REDIRECTS);
  std::vector<std::string> removed_headers;
  if (redirect_callback_) {
    base::WeakPtr<SimpleURLLoader> self = weak_factory_.GetWeakPtr();
    redirect_callback_.Run(details, *head, &removed_headers);
    if (!self)
      return;
  }
  // Credentials and cookies meant for one origin never reach another.
  if (url::Origin::Create(final_url_) != url::Origin::Create(details.new_url)) {
    // Added to whatever the callback asked to remove. Origins also differ when just the scheme or
    // port changes, so going from https to http on the same host drops these headers too.
    for (const char* name : kCrossOriginRemovedHeaders)
      AddRemovedHeader(&removed_headers, name);
  }
  // Updated after the comparison above, which needs the URL being left. In a chain, each hop is
  // therefore compared with the one before it, not with the first URL.
  final_url_ = details.new_url;
  url_loader_->ContinueRedirect(removed_headers, net::HttpRequestHeaders(),
                                net::HttpRequestHeaders(), std::nullopt);
}

void SimpleURLLoader::OnResponseHead(mojom::ResponseHeadPtr head) {
  if (attempt_->response_head)
    return Finish(net::ERR_UNEXPECTED);
  // A head without headers counts as a success.
  int response_code = head->headers ? head->headers->response_code() : 200;
  int status_class = response_code / 100;
  // Decided before the started callback runs, so the caller does not hear of a response that is
  // about to be thrown away.
  if (response_code >= 500 && response_code <= 599 &&
      remaining_retries_ >= 1 && (retry_mode_ & kRetryOn5xx)) {
    return RetryRequest();
  }
  if (response_started_callback_) {
    base::WeakPtr<SimpleURLLoader> self = weak_factory_.GetWeakPtr();
    // Moved out, so it runs at most once for the loader, across retries too. The URL is passed as
    // a copy because the callback may destroy the loader and final_url_ with it.
    std::move(response_started_callback_).Run(url::Url(final_url_), *head);
    if (!self)
      return;
  }
  attempt_->response_head = std::move(head);
  // Anything but 2xx fails here unless HTTP errors are accepted: 404 gives class 4, 304 gives 3,
  // and a code of -1 gives 0. The head is stored first, so the caller can still inspect it after
  // the failure.
  if (status_class != 2 && !accept_http_errors_)
    Finish(net::ERR_HTTP_RESPONSE_CODE_FAILURE);
}

void SimpleURLLoader::OnBodyPipeReady(mojo::ScopedDataPipeConsumerHandle body) {
  // An attempt has at most one body, and it must follow the head.
  if (attempt_->body_started || !attempt_->response_head)
    return Finish(net::ERR_UNEXPECTED);
  attempt_->body_started = true;
  body_handler_->OnBodyPipe(std::move(body));
}

void SimpleURLLoader::OnUploadProgress(int64_t current_position,
                                       int64_t total_size,
                                       OnUploadProgressCallback callback) {
  if (upload_progress_callback_) {
    base::WeakPtr<SimpleURLLoader> self = weak_factory_.GetWeakPtr();
    upload_progress_callback_.Run(current_position, total_size);
    if (!self)
      return;
  }
  // Acknowledges the progress message after the caller has seen it. If the caller destroyed the
  // loader, the acknowledgement is not run.
  std::move(callback).Run();
}

void SimpleURLLoader::OnLoadComplete(const LoadCompletionStatus& status) {
  // Drops the pipes (this call's own too, which is allowed).
  client_receiver_.reset();
  url_loader_.reset();
  attempt_->completion_status = status;
  attempt_->request_completed = true;
  attempt_->net_error = status.error_code;
  attempt_->completion_flag = status.completion_flag;
  // Success without a body pipe is inconsistent, since even an empty body is expected to arrive as
  // a pipe. The status says OK and is dropped along with the claim.
  if (attempt_->net_error == net::OK && !attempt_->body_started) {
    attempt_->net_error = net::ERR_UNEXPECTED;
    attempt_->completion_status.reset();
  }
  CheckComplete();
}

// The other side went away without a completion message. A body already started may still be
// draining, so this goes through CheckComplete() instead of ending the load directly.
void SimpleURLLoader::OnClientPipeClosed() {
  attempt_->request_completed = true;
  attempt_->net_error = net::ERR_FAILED;
  attempt_->completion_status.reset();
  CheckComplete();
}

// ------------------------------------------------------------- the end

void SimpleURLLoader::OnBodyDone(int net_error, int64_t total) {
  // A body error ends the load at once, without waiting for the request's completion and without a
  // retry. The size read so far is recorded only if partial results are kept; otherwise it stays
  // 0.
  if (net_error != net::OK) {
    attempt_->completion_status.reset();
    if (keep_partial_results_)
      attempt_->received_body_size = total;
    return Finish(net_error);
  }
  attempt_->body_completed = true;
  attempt_->received_body_size = total;
  CheckComplete();
}

// Called from both ends, the request's and the body's. Whichever comes first returns early here,
// and the second one carries on to the result.
void SimpleURLLoader::CheckComplete() {
  if (!attempt_->request_completed)
    return;
  if (attempt_->body_started && !attempt_->body_completed)
    return;
  int error = attempt_->net_error;
  bool retriable =
      (error == net::ERR_NETWORK_CHANGED &&
       (retry_mode_ & kRetryOnNetworkChange)) ||
      (error == net::ERR_NAME_NOT_RESOLVED &&
       (retry_mode_ & kRetryOnNameNotResolved));
  if (retriable && remaining_retries_ >= 1)
    return RetryRequest();
  // A successful load must have delivered as many bytes as the service says it decoded. For 100
  // decoded bytes, 80 received means a truncated body and ERR_FAILED, while 120 means
  // ERR_UNEXPECTED.
  if (error == net::OK && attempt_->completion_status &&
      attempt_->completion_status->decoded_body_length !=
          attempt_->received_body_size) {
    error = attempt_->received_body_size <
                    attempt_->completion_status->decoded_body_length
                ? net::ERR_FAILED
                : net::ERR_UNEXPECTED;
    attempt_->completion_status.reset();
  }
  Finish(error);
}

void SimpleURLLoader::Finish(int net_error) {
  if (attempt_->finished)
    return;  // The caller hears of the end once.
  client_receiver_.reset();
  url_loader_.reset();
  timeout_timer_.Stop();
  // Set before any callback runs, so a call that leads back here from the caller's code returns at
  // the top.
  attempt_->finished = true;
  attempt_->net_error = net_error;
  // One last report with the final size, which is 0 if a body error discarded the partial result.
  if (download_progress_callback_) {
    base::WeakPtr<SimpleURLLoader> self = weak_factory_.GetWeakPtr();
    download_progress_callback_.Run(GetBodySize());
    if (!self)
      return;
  }
  // Comes last, with no member used after it. The flag tells the handler to discard what it has,
  // which happens on an error unless partial results are kept.
  body_handler_->NotifyCompletion(net_error != net::OK &&
                                  !keep_partial_results_);
}

void SimpleURLLoader::OnBodyHandlerProgress(int64_t total) {
  // Reports stop once the request has completed, even if the body is still draining; Finish() then
  // supplies the final figure.
  if (attempt_->body_started && !attempt_->request_completed &&
      !attempt_->finished && download_progress_callback_) {
    download_progress_callback_.Run(total);
  }
}

}  // namespace network
