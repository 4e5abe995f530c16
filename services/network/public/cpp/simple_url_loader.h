// SimpleURLLoader: runs one request through a network service
// (network.mojom.URLLoaderFactory) to its end and hands the outcome over
// in one of several forms: the body as a string, the body in a file, the
// body streamed in pieces, or the response headers alone. It follows
// redirects (at most 20; credentials and cookie headers are dropped when a
// redirect leaves the origin), retries by a small policy, enforces a
// time-out per attempt and a body size limit, and reports one network
// error number at the end.
//
//   auto request = std::make_unique<LoaderRequest>();
//   request->url = url::Url("https://example.com/");
//   loader_ = SimpleURLLoader::Create(std::move(request), annotation);
//   loader_->LoadToString(factory, base::BindOnce(&OnBody), 1 << 20);
//
// Everything runs on the sequence that created the loader, except file
// writing, which has a thread-pool sequence of its own. The loader may be
// destroyed at any time, also inside its callbacks; that cancels the load.
#ifndef SERVICES_NETWORK_PUBLIC_CPP_SIMPLE_URL_LOADER_H_
#define SERVICES_NETWORK_PUBLIC_CPP_SIMPLE_URL_LOADER_H_

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "base/time/time.h"
#include "base/timer/timer.h"
#include "mojo/public/cpp/bindings/receiver.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "services/network/public/cpp/load_completion_status.h"
#include "services/network/public/cpp/loader_request.h"
#include "services/network/public/mojom/url_loader.mojom.h"
#include "services/network/public/mojom/url_loader_factory.mojom.h"
#include "url/url.h"

namespace network {

class BodyHandler;
class UploadStringPipeSource;

// Receives a body streamed by LoadAsStream.
class StreamConsumer {
 public:
  // |data| is valid during the call only. Reading waits until |resume|
  // runs (it may run at once, from inside the call).
  virtual void OnStreamData(std::string_view data,
                            base::OnceClosure resume) = 0;
  virtual void OnStreamComplete(bool success) = 0;
  // The data so far is void; |start_retry| starts the next attempt.
  virtual void OnStreamRetry(base::OnceClosure start_retry) = 0;

 protected:
  virtual ~StreamConsumer() = default;
};

class SimpleURLLoader : private mojom::URLLoaderClient {
 public:
  // Strings up to this size travel inside the request; longer ones through
  // a data pipe.
  static constexpr size_t kMaxUploadStringInRequest = 262144;
  // Redirects followed per attempt; one more fails the load.
  static constexpr int kMaxRedirects = 20;
  static constexpr int64_t kUnbounded = std::numeric_limits<int64_t>::max();

  // Retry-mode bits.
  static constexpr int kRetryOn5xx = 1;
  static constexpr int kRetryOnNetworkChange = 2;
  static constexpr int kRetryOnNameNotResolved = 4;

  using BodyAsStringCallback =
      base::OnceCallback<void(std::unique_ptr<std::string> body)>;
  using HeadersOnlyCallback = base::OnceCallback<void(
      base::scoped_refptr<net::ResponseHeaders> headers)>;
  using DownloadToFileCallback =
      base::OnceCallback<void(base::FilePath path)>;
  using RedirectCallback = base::RepeatingCallback<void(
      const net::RedirectDetails& details,
      const mojom::ResponseHead& head,
      std::vector<std::string>* removed_headers)>;
  using ResponseStartedCallback =
      base::OnceCallback<void(const url::Url& final_url,
                              const mojom::ResponseHead& head)>;
  using UploadProgressCallback =
      base::RepeatingCallback<void(int64_t current, int64_t total)>;
  using DownloadProgressCallback =
      base::RepeatingCallback<void(int64_t current)>;

  // Nothing is sent until a load operation runs.
  static std::unique_ptr<SimpleURLLoader> Create(
      std::unique_ptr<LoaderRequest> request,
      const TrafficAnnotation& annotation);

  SimpleURLLoader(const SimpleURLLoader&) = delete;
  SimpleURLLoader& operator=(const SimpleURLLoader&) = delete;
  ~SimpleURLLoader() override;

  // Load operations; a loader serves one. |factory| is used at once (and
  // cloned for retries when retries are set). A body longer than
  // |max_body_size| fails the load; a negative size allows no body.
  void LoadToString(mojom::URLLoaderFactory* factory,
                    BodyAsStringCallback callback,
                    int64_t max_body_size);
  void LoadToStringUnbounded(mojom::URLLoaderFactory* factory,
                             BodyAsStringCallback callback);
  // The callback gets the response's headers, or null.
  void LoadHeadersOnly(mojom::URLLoaderFactory* factory,
                       HeadersOnlyCallback callback);
  // Writes the body to |path| (created or truncated; a link there is not
  // followed). The callback gets the path, or an empty one on failure, and
  // no file is then left; with partial results kept, a failed load still
  // gives the path of what was written (empty when nothing was).
  void LoadToFile(mojom::URLLoaderFactory* factory,
                  DownloadToFileCallback callback,
                  const base::FilePath& path,
                  int64_t max_body_size);
  void LoadToTempFile(mojom::URLLoaderFactory* factory,
                      DownloadToFileCallback callback,
                      int64_t max_body_size);
  void LoadAsStream(mojom::URLLoaderFactory* factory,
                    StreamConsumer* consumer);

  // Settings, before the load operation.
  void SetRedirectCallback(RedirectCallback callback);
  void SetResponseStartedCallback(ResponseStartedCallback callback);
  void SetUploadProgressCallback(UploadProgressCallback callback);
  void SetDownloadProgressCallback(DownloadProgressCallback callback);
  void SetKeepPartialResults(bool keep);
  void SetAcceptHttpErrors(bool accept);
  void SetUploadString(std::string data, std::string_view content_type);
  void SetUploadFile(const base::FilePath& path,
                     std::string_view content_type,
                     uint64_t offset,
                     uint64_t length);
  void SetRetryPolicy(int max_retries, int retry_mode);
  void SetFactoryOptions(uint32_t options);
  void SetRequestId(int32_t request_id);
  // Zero: no time-out. Applies to each attempt.
  void SetTimeout(base::TimeDelta timeout);

  // Results, once the completion has run.
  int GetNetError() const;
  const mojom::ResponseHead* GetResponseHead() const;
  const std::optional<LoadCompletionStatus>& GetCompletionStatus() const;
  const url::Url& GetFinalUrl() const { return final_url_; }
  bool GetCompletionFlag() const;
  int64_t GetBodySize() const;
  int GetRetryCount() const { return retry_count_; }

 private:
  friend class BodyHandler;
  struct RequestAttemptState;

  SimpleURLLoader(std::unique_ptr<LoaderRequest> request,
                  const TrafficAnnotation& annotation);

  void BeginLoad(mojom::URLLoaderFactory* factory,
                 std::unique_ptr<BodyHandler> handler);
  void StartRequest(mojom::URLLoaderFactory* factory);
  void StartRetry();
  void RetryRequest();
  void CheckComplete();
  void Finish(int net_error);
  void OnClientPipeClosed();
  void OnBodyDone(int net_error, int64_t total);
  void OnBodyHandlerProgress(int64_t total);
  bool WantsDownloadProgress() const;

  // mojom::URLLoaderClient:
  void OnParsedHeaders(mojom::ParsedHeadersDataPtr data) override;
  void OnResponseHead(mojom::ResponseHeadPtr head) override;
  void OnRedirect(const net::RedirectDetails& details,
                  mojom::ResponseHeadPtr head) override;
  void OnUploadProgress(int64_t current_position,
                        int64_t total_size,
                        OnUploadProgressCallback callback) override;
  void OnDataBlock(mojo_base::BigBuffer data) override;
  void OnSizeDelta(int32_t delta) override;
  void OnBodyPipeReady(mojo::ScopedDataPipeConsumerHandle body) override;
  void OnLoadComplete(const LoadCompletionStatus& status) override;

  RedirectCallback redirect_callback_;
  ResponseStartedCallback response_started_callback_;
  UploadProgressCallback upload_progress_callback_;
  DownloadProgressCallback download_progress_callback_;
  bool keep_partial_results_ = false;
  bool accept_http_errors_ = false;
  int remaining_retries_ = 0;
  int retry_mode_ = 0;
  uint32_t factory_options_ = 0;
  int32_t request_id_ = 0;
  int retry_count_ = 0;
  // Released once the last attempt has been started.
  std::unique_ptr<LoaderRequest> request_;
  const TrafficAnnotation annotation_;
  mojo::Remote<mojom::URLLoaderFactory> factory_for_retries_;
  std::unique_ptr<BodyHandler> body_handler_;
  mojo::Receiver<mojom::URLLoaderClient> client_receiver_{this};
  mojo::Remote<mojom::URLLoader> url_loader_;
  std::unique_ptr<UploadStringPipeSource> upload_string_source_;
  std::unique_ptr<RequestAttemptState> attempt_;
  url::Url final_url_;
  base::OneShotTimer timeout_timer_;
  base::TimeDelta timeout_;
  base::WeakPtrFactory<SimpleURLLoader> weak_factory_{this};
};

}  // namespace network

#endif  // SERVICES_NETWORK_PUBLIC_CPP_SIMPLE_URL_LOADER_H_
