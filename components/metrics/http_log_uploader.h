// HttpLogUploader: the LogUploader that POSTs a usage log to the metrics
// server through the simple URL loader. Over HTTPS (or to this machine)
// the log and its headers travel as they are; over plain HTTP the header
// values and the log are sealed for the server's X25519 key. The dock
// never selects this uploader (it keeps logs for the tablet); it is built
// for the log service's network road.
#ifndef COMPONENTS_METRICS_HTTP_LOG_UPLOADER_H_
#define COMPONENTS_METRICS_HTTP_LOG_UPLOADER_H_

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/feature_list.h"
#include "base/memory/scoped_refptr.h"
#include "components/metrics/log_uploader.h"
#include "url/url.h"

namespace net {
class ResponseHeaders;
}

namespace network {
class SimpleURLLoader;
namespace mojom {
class URLLoaderFactory;
}
}  // namespace network

namespace ondrel {

// Lets a log that failed over HTTPS go to the plain-HTTP URL on its third
// attempt (on by default).
extern const base::Feature kHttpRetryFeature;

// The metrics server's X25519 public key and its version.
struct LogEncryptionKey {
  std::array<uint8_t, 32> public_key;
  uint32_t version;
};

// The key built in: a setting of this system, to be replaced by the key of
// the server a deployment uploads to.
const LogEncryptionKey& DefaultLogEncryptionKey();

// |text| sealed for |key| under the context "metrics log" and serialized,
// or nothing when sealing fails.
std::optional<std::string> EncryptMetricsLog(const LogEncryptionKey& key,
                                             std::string_view text);
// The same, in base64.
std::optional<std::string> EncryptAndBase64(const LogEncryptionKey& key,
                                            std::string_view text);

class HttpLogUploader : public LogUploader {
 public:
  // |factory| must outlive the uploader. |service_kind| 0 is the
  // usage-metrics log.
  HttpLogUploader(network::mojom::URLLoaderFactory* factory,
                  const url::Url& server_url,
                  const url::Url& insecure_server_url,
                  std::string_view mime_type,
                  int service_kind,
                  UploadCompleteCallback on_upload_complete,
                  const LogEncryptionKey& key = DefaultLogEncryptionKey());
  HttpLogUploader(const HttpLogUploader&) = delete;
  HttpLogUploader& operator=(const HttpLogUploader&) = delete;
  ~HttpLogUploader() override;

  // One upload at a time: the callback runs before the next may start.
  void UploadLog(const std::string& compressed_log,
                 const std::string& log_hash,
                 const std::string& log_signature,
                 const metrics::ReportingInfo& reporting_info) override;

 private:
  void OnUploadComplete(base::scoped_refptr<net::ResponseHeaders> headers);

  network::mojom::URLLoaderFactory* const factory_;
  const url::Url server_url_;
  const url::Url insecure_server_url_;
  const std::string mime_type_;
  const int service_kind_;
  const UploadCompleteCallback on_upload_complete_;
  const LogEncryptionKey key_;
  std::unique_ptr<network::SimpleURLLoader> loader_;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_HTTP_LOG_UPLOADER_H_
