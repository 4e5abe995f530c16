/*
 * Posts one compressed log with its hash, signature and reporting info, and hands the outcome to a
 * callback. UploadLog picks the target URL first, because that choice decides whether headers and
 * body go as they are or through EncryptAndBase64 and EncryptMetricsLog. The request then belongs
 * to |loader_|, which lives until OnUploadComplete has read the result from it. A sealing failure
 * ends the upload early, with the callback run from inside UploadLog.
 */
#include "components/metrics/http_log_uploader.h"

#include <utility>

#include "base/base64.h"
#include "base/functional/bind.h"
#include "components/encrypted_messages/message_encrypter.h"
#include "net/base/net_errors.h"
#include "net/http/response_headers.h"
#include "protos/metrics/log_entries.pb.h"
#include "services/network/public/cpp/simple_url_loader.h"

namespace ondrel {
namespace {

constexpr char kEncryptionContext[] = "metrics log";
constexpr char kHashHeader[] = "X-Glent-KPX-Log-SHA1";
constexpr char kSignatureHeader[] = "X-Glent-KPX-Log-HMAC-SHA256";
constexpr char kReportingInfoHeader[] = "X-Glent-KPX-ReportingInfo";

constexpr int32_t kUsageLogAnnotation = 727528;
constexpr int32_t kOtherLogAnnotation = 727478;

}  // namespace

const base::Feature kHttpRetryFeature{"KPXHttpRetry",
                                      base::FEATURE_ENABLED_BY_DEFAULT};

const LogEncryptionKey& DefaultLogEncryptionKey() {
  static const LogEncryptionKey key = {
      {0x17, 0x32, 0xbd, 0xc5, 0xdb, 0x26, 0x7a, 0x2c, 0x91, 0x56, 0x6d,
       0x50, 0xcc, 0xe1, 0xa6, 0xda, 0x04, 0xa7, 0x94, 0x71, 0xea, 0xa9,
       0xcd, 0xc5, 0x70, 0xd0, 0x44, 0x6c, 0x28, 0x11, 0x9e, 0x4e},
      1};
  return key;
}

std::optional<std::string> EncryptMetricsLog(const LogEncryptionKey& key,
                                             std::string_view text) {
  encrypted_messages::EncryptedMessage message;
  // Whoever opens the message has to name the same context, so changing that text breaks every
  // receiver that still uses the old one.
  if (!encrypted_messages::SealSerializedMessage(
          key.public_key, key.version, kEncryptionContext, text, &message)) {
    return std::nullopt;
  }
  return message.SerializeAsString();
}

std::optional<std::string> EncryptAndBase64(const LogEncryptionKey& key,
                                            std::string_view text) {
  std::optional<std::string> sealed = EncryptMetricsLog(key, text);
  if (!sealed)
    return std::nullopt;
  return base::Base64Encode(*sealed);
}

HttpLogUploader::HttpLogUploader(network::mojom::URLLoaderFactory* factory,
                                 const url::Url& server_url,
                                 const url::Url& insecure_server_url,
                                 std::string_view mime_type,
                                 int service_kind,
                                 UploadCompleteCallback on_upload_complete,
                                 const LogEncryptionKey& key)
    : factory_(factory),
      server_url_(server_url),
      insecure_server_url_(insecure_server_url),
      mime_type_(mime_type),
      service_kind_(service_kind),
      on_upload_complete_(std::move(on_upload_complete)),
      key_(key) {}

HttpLogUploader::~HttpLogUploader() = default;

void HttpLogUploader::UploadLog(const std::string& compressed_log,
                                const std::string& log_hash,
                                const std::string& log_signature,
                                const metrics::ReportingInfo& reporting_info) {
  // After failures over HTTPS, the third attempt may go over plain HTTP.
  // An attacker on the path can force that (by breaking HTTPS); the log
  // then still travels sealed for the server's key, so it stays
  // confidential, but nothing proves to the server who sent it or that it
  // was not altered: over plain HTTP only confidentiality holds.
  const bool use_insecure =
      !insecure_server_url_.is_empty() && reporting_info.tries() >= 2 &&
      reporting_info.net_error_code() != 0 && reporting_info.over_https() &&
      base::FeatureList::IsEnabled(kHttpRetryFeature);
  // All the conditions have to hold together: tries 2 with a non-zero error over HTTPS qualifies,
  // while tries 1 or an empty insecure URL keeps |server_url_|.
  const url::Url& target = use_insecure ? insecure_server_url_ : server_url_;

  auto request = std::make_unique<network::LoaderRequest>();
  request->url = target;
  request->method = "POST";
  request->enum_33 = 0;
  // Serialized protobuf is binary, hence the base64. Over plain HTTP this text is sealed and
  // encoded once more, so the receiver decodes base64 twice.
  const std::string reporting_info_text =
      base::Base64Encode(reporting_info.SerializeAsString());

  // Follows the URL chosen, not |use_insecure|: a plain-HTTP |server_url_| on another machine gets
  // sealed too, and one on localhost does not.
  const bool secure = target.SchemeIs("https") || url::IsLocalhostUrl(target);
  const std::pair<const char*, const std::string*> headers[] = {
      {kHashHeader, &log_hash},
      {kSignatureHeader, &log_signature},
      {kReportingInfoHeader, &reporting_info_text}};
  for (const auto& [name, value] : headers) {
    if (secure) {
      request->headers.SetHeader(name, *value);
      continue;
    }
    // Values are sealed one by one, and the first failure ends the upload before a loader exists,
    // so nothing is sent and the callback runs once.
    std::optional<std::string> sealed = EncryptAndBase64(key_, *value);
    if (!sealed) {
      on_upload_complete_.Run(0, net::ERR_FAILED, false);
      return;
    }
    request->headers.SetHeader(name, *sealed);
  }
  // Left out when sealed, since the body is then a serialized encrypted message and not gzip data.
  if (secure)
    request->headers.SetHeader("content-encoding", "gzip");

  loader_ = network::SimpleURLLoader::Create(
      std::move(request),
      {service_kind_ == 0 ? kUsageLogAnnotation : kOtherLogAnnotation});
  if (secure) {
    loader_->SetUploadString(compressed_log, mime_type_);
  } else {
    std::optional<std::string> sealed_log =
        EncryptMetricsLog(key_, compressed_log);
    if (!sealed_log) {
      loader_.reset();
      on_upload_complete_.Run(0, net::ERR_FAILED, false);
      return;
    }
    loader_->SetUploadString(std::move(*sealed_log), mime_type_);
  }
  // Unretained relies on ownership: |loader_| is destroyed with the uploader, so the load does not
  // outlive the object its callback points to.
  loader_->LoadHeadersOnly(
      factory_, base::BindOnce(&HttpLogUploader::OnUploadComplete,
                               base::Unretained(this)));
}

void HttpLogUploader::OnUploadComplete(
    base::scoped_refptr<net::ResponseHeaders> headers) {
  // Without headers the code is -1, which differs from the 0 reported when sealing failed.
  const int response_code = headers ? headers->response_code() : -1;
  const int error_code = loader_->GetNetError();
  const bool was_https = loader_->GetFinalUrl().SchemeIs("https");
  // The error and the final URL come from the loader, so they are read before it goes. It goes
  // before the callback runs, because a callback that starts the next upload sets |loader_| anew,
  // and a later reset would cancel that upload.
  loader_.reset();
  on_upload_complete_.Run(response_code, error_code, was_https);
}

}  // namespace ondrel
