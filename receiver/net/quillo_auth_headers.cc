/*
 * Builds the headers that authenticate the device. A request first ensures that a usable signature
 * is cached and fills the headers afterwards, so the filling step travels as a continuation
 * through the signing calls. The signature, its time text and the encoded certificates live in
 * members shared by successive requests. Both bound steps hold weak pointers, so destroying the
 * object drops a pending request together with its callback.
 */
#include "receiver/net/quillo_auth_headers.h"

#include <utility>

#include "base/base64.h"
#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/default_clock.h"
#include "net/http/http_syntax.h"
#include "sdk/quillo_auth/client_auth_signer.h"
#include "sdk/quillo_auth/ssl_private_key.h"
#include "service_base/device_info_provider.h"

namespace ondrel {

namespace {

constexpr char kSessionId[] = "0";

// Without a provider the serial number is empty, and the signed text then has two spaces between
// the time and the session id.
std::string SerialNumber() {
  DeviceInfoProvider* provider = DeviceInfoProvider::Get();
  return provider ? provider->GetSerialNumber() : std::string();
}

}  // namespace

QuilloAuthHeaders::QuilloAuthHeaders(ClientAuthManager* manager)
    : manager_(manager), clock_(base::DefaultClock::GetInstance()) {
  manager_->AddObserver(this);
}

QuilloAuthHeaders::~QuilloAuthHeaders() { manager_->RemoveObserver(this); }

void QuilloAuthHeaders::GetAuthHeaders(HeadersCallback callback) {
  auto headers = std::make_unique<net::HttpRequestHeaders>();
  EnsureSignatureUpdated(base::BindOnce(
      &QuilloAuthHeaders::FillHeaders, weak_factory_.GetWeakPtr(),
      std::move(headers), std::move(callback)));
}

void QuilloAuthHeaders::OnCredsChanged() {
  LOG(INFO) << "Clearing cached auth headers.";
  // The certificate strings are rebuilt only when empty, so clearing them is what lets a new
  // certificate reach the headers.
  signature_time_.clear();
  signature_.clear();
  cert_.clear();
  cert_chain_.clear();
  refresh_deadline_.reset();
}

void QuilloAuthHeaders::EnsureSignatureUpdated(base::OnceClosure continuation) {
  const base::Time now = clock_->Now();
  // An empty signature forces a new attempt even before the deadline, so a failed first signing is
  // retried by the next request. At exactly the deadline the comparison is false and the signature
  // is renewed.
  if (!signature_.empty() && !signature_time_.empty() && refresh_deadline_ &&
      now < *refresh_deadline_) {
    // Posted instead of run here, so the callback does not run inside GetAuthHeaders when the
    // cache is used.
    base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
        base::Location("EnsureSignatureUpdated"), std::move(continuation));
    return;
  }
  UpdateSignature(std::move(continuation));
}

void QuilloAuthHeaders::UpdateSignature(base::OnceClosure continuation) {
  const base::Time now = clock_->Now();
  // Moved before signing, so a failed refresh keeps an earlier signature
  // in use until the new deadline.
  refresh_deadline_ = now + kRefreshInterval;
  const std::string time_text =
      std::to_string((now - base::Time::UnixEpoch()).InSeconds());
  // With time 1893456000 and serial number SN0042 the text is "1893456000 SN0042 0".
  const std::string text_to_sign =
      time_text + " " + SerialNumber() + " " + kSessionId;
  // The reply carries the time text that was signed, so the stored time matches the signature
  // however long signing takes.
  auto reply = base::BindOnce(&QuilloAuthHeaders::OnSignatureUpdated,
                              weak_factory_.GetWeakPtr(), time_text,
                              std::move(continuation));
  base::scoped_refptr<ClientAuthSigner> signer = manager_->GetSigner();
  if (!signer) {
    // Before the manager was initialised: no key to sign with.
    base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
        base::Location("UpdateSignature"),
        base::BindOnce(std::move(reply), std::string()));
    return;
  }
  signer->SignWithAlgorithm(kRsaPkcs1Sha1, text_to_sign, std::move(reply));
}

void QuilloAuthHeaders::OnSignatureUpdated(const std::string& time_text,
                                           base::OnceClosure continuation,
                                           const std::string& signature) {
  if (signature.empty()) {
    LOG(ERROR) << "Unable to update signature header";
  } else {
    // Signature and time are replaced together; a failure leaves the earlier pair untouched.
    signature_ = base::Base64Encode(signature);
    signature_time_ = time_text;
  }
  // Runs after a failure too, so the request still completes, with the earlier signature or an
  // empty one.
  std::move(continuation).Run();
}

void QuilloAuthHeaders::FillHeaders(
    std::unique_ptr<net::HttpRequestHeaders> headers,
    HeadersCallback callback) {
  const std::string serial = SerialNumber();
  // CR or LF would end the header line early. The remaining five headers are set either way.
  if (net::HttpSyntax::IsAcceptableHeaderValue(serial)) {
    headers->SetHeader("QUILLO-SERIAL-NUM", serial);
  } else {
    // The value itself may be personal data and is unprintable anyway.
    LOG(ERROR) << "Serial number holds NUL, CR or LF; QUILLO-SERIAL-NUM "
                  "left out";
  }
  headers->SetHeader("QUILLO-SIGNATURE-TIME", signature_time_);
  headers->SetHeader("QUILLO-SESSION-ID", kSessionId);
  headers->SetHeader("QUILLO-SIGNATURE", signature_);
  EnsureCertificateHeaders();
  headers->SetHeader("QUILLO-CERT", cert_);
  EnsureCertificateHeaders();
  headers->SetHeader("QUILLO-CERT-CHAIN", cert_chain_);
  std::move(callback).Run(std::move(headers));
}

void QuilloAuthHeaders::EnsureCertificateHeaders() {
  base::scoped_refptr<ClientAuthSigner> signer = manager_->GetSigner();
  // Without a signer the strings keep their value, and an empty one is tried again on the next
  // call.
  if (!signer) return;
  if (cert_.empty()) cert_ = base::Base64Encode(signer->device_cert_der());
  if (cert_chain_.empty()) {
    for (const std::string& der : signer->intermediates_der()) {
      // Two intermediates give "A;B". Base64 does not use ";", so the list can be split again
      // without ambiguity.
      if (!cert_chain_.empty()) cert_chain_ += ";";
      cert_chain_ += base::Base64Encode(der);
    }
  }
}

}  // namespace ondrel
