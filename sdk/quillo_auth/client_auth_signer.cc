/*
 * Imports the device certificate and key once, at construction, then signs data and verifies the
 * chain with them. A signing request goes to the private key with SignCompleted() bound as its
 * continuation, which posts the result back to the sequence the request came from. Failure of any
 * kind reaches the caller as an empty string. Outcomes are reported as events and a histogram
 * through the process-wide metrics recorder.
 */
#include "sdk/quillo_auth/client_auth_signer.h"

#include <atomic>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/time/default_clock.h"
#include "base/time/time.h"
#include "certificate/cert_utils.h"
#include "certificate/device_cert_verifier.h"
#include "device/clock_source/log_util.h"
#include "iot_services/metrics/metrics_recorder.h"
#include "sdk/quillo_auth/client_auth_creds.h"

namespace ondrel {

namespace {

// Shared by every signer of the process.
std::atomic<int64_t> g_next_no_key_warning_ms{0};

// An event built by the process-wide recorder, recorded through it.
void RecordQuilloEvent(const std::string& name) {
  // Stays null when there is no recorder; the logging call below is made either way.
  std::unique_ptr<EventBuilder> builder;
  {
    // The inner scope releases the recorder before the event is logged and recorded.
    ScopedMetricsRecorder recorder;
    if (recorder)
      builder = recorder->CreateEventBuilder(name);
  }
  LogAndRecordQuilloEvent(name, std::move(builder), 0);
}

// Receives the key's answer and posts it to |sequence|, so the caller's callback never runs
// directly in here.
void SignCompleted(base::scoped_refptr<base::SequencedTaskRunner> sequence,
                   ClientAuthSigner::SignCallback callback,
                   base::TimeTicks start, int error,
                   const std::vector<uint8_t>& signature) {
  if (signature.empty()) {
    RecordQuilloEvent("Quillo.Sign.Error.SignatureEmpty");
    sequence->PostTask(base::Location("SignCompleted"),
                       base::BindOnce(std::move(callback), std::string()));
    return;
  }
  sequence->PostTask(
      base::Location("SignCompleted"),
      base::BindOnce(std::move(callback),
                     std::string(signature.begin(), signature.end())));
  // Reached only for a signature that was made. |start| was taken before the request was handed to
  // the key, so the time includes waiting for the signing sequence.
  LogAndRecordTimeHistogram(
      "Quillo.ClientAuthSigner.SignWithAlgorithm.TimeInMs",
      static_cast<int32_t>((base::TimeTicks::Now() - start).InMilliseconds()),
      0, 15000, 30, 1);
}

// Before this the clock has not been set and every certificate would look
// not yet valid: 2016-01-01 00:00:00 UTC.
constexpr time_t kEarliestCheckTime = 1451606400;

// Gives the part after "Quillo.Auth.", so ERR_CRL_INVALID becomes "Quillo.Auth.Error.CRLInvalid".
// A value outside the enumerators yields null, and the caller then records no event.
const char* VerificationEventSuffix(QuilloCertError result) {
  switch (result) {
    case QuilloCertError::OK:
      return "OK";
    case QuilloCertError::ERR_CERTS_MISSING:
      return "Error.CertMissing";
    case QuilloCertError::ERR_CERTS_PARSE:
      return "Error.CertParse";
    case QuilloCertError::ERR_CERTS_RESTRICTIONS:
      return "Error.CertRestriction";
    case QuilloCertError::ERR_CERTS_DATE_INVALID:
      return "Error.CertDate";
    case QuilloCertError::ERR_CERTS_VERIFY_GENERIC:
      return "Error.CertVerificationFailed";
    case QuilloCertError::ERR_CRL_INVALID:
      return "Error.CRLInvalid";
    case QuilloCertError::ERR_CERTS_REVOKED:
      return "Error.CertRevoked";
    case QuilloCertError::ERR_UNEXPECTED:
      return "Error.Unexpected";
  }
  return nullptr;
}

}  // namespace

ClientAuthSigner::ClientAuthSigner(
    base::scoped_refptr<base::SequencedTaskRunner> task_runner,
    ClientAuthCreds* creds)
    : task_runner_(std::move(task_runner)),
      clock_(base::DefaultClock::GetInstance()) {
  if (creds) Init(creds);
}

ClientAuthSigner::~ClientAuthSigner() = default;

void ClientAuthSigner::Init(ClientAuthCreds* creds) {
  // On failure the outputs stay unset, so private_key_ remains null and later signing requests
  // take the no-key path.
  if (!creds->ImportCertificate(task_runner_, &certificate_, &private_key_)) {
    LOG(ERROR) << "Failed to get key and cert from ClientAuthCreds.";
    return;
  }
  std::vector<std::string> der = CertificateChainToDer(certificate_.get());
  if (!der.empty()) {
    // The leaf comes first: a chain of three gives one device certificate and two intermediates.
    // The check for an empty chain is needed because begin() + 1 would be invalid there.
    device_cert_der_ = der[0];
    intermediates_der_.assign(der.begin() + 1, der.end());
  }
  LOG(INFO) << "Created singleton instance of ClientAuthSigner.";
}

void ClientAuthSigner::SignWithAlgorithm(uint16_t algorithm,
                                         const std::string& data,
                                         SignCallback callback) {
  // Taken now, while still on the caller's sequence; the completion may run on another one.
  base::scoped_refptr<base::SequencedTaskRunner> sequence =
      base::SequencedTaskRunner::GetCurrentDefault();
  if (!private_key_) {
    // A plain copy, because the helper works on an int64_t while the shared value is atomic. It is
    // shared, so the limit of one warning per second holds across signers.
    int64_t next = g_next_no_key_warning_ms.load();
    if (ShouldLogEveryNSeconds(&next, 1)) {
      g_next_no_key_warning_ms.store(next);
      LOG(WARNING) << "No private key, hence empty signature.";
    }
    // Posted rather than run here, so the callback comes later in this case too.
    sequence->PostTask(base::Location("SignWithAlgorithm"),
                       base::BindOnce(std::move(callback), std::string()));
    return;
  }
  // The bytes are copied, so |data| need not outlive this call.
  private_key_->Sign(
      algorithm, std::vector<uint8_t>(data.begin(), data.end()),
      base::BindOnce(&SignCompleted, sequence, std::move(callback),
                     base::TimeTicks::Now()));
}

void ClientAuthSigner::CheckDeviceCert(RevocationListSource* source) {
  const base::Time now = clock_->Now();
  // Leaves cert_checked_ false, so a skipped check can be told from a failed one. For example,
  // 2015-01-01 (1420070400) is below the limit of 1451606400.
  if (now < base::Time::FromTimeT(kEarliestCheckTime)) return;
  // A null source gives a null list, which ends in ERR_CRL_INVALID since revocation is required
  // below.
  const RevocationList* revocation_list =
      source ? source->GetRevocationList() : nullptr;
  // This device counts as an audio device, so an audio-only policy is
  // accepted as it is.
  int device_cert_policy = kDeviceCertPolicyNone;
  const QuilloCertError result = VerifyDeviceCertificateChain(
      CertificateChainToDer(certificate_.get()), now, &device_cert_policy,
      revocation_list, kRevocationRequired);
  cert_checked_ = true;
  verification_result_ = result;
  const std::string text =
      QuilloCertErrorToString(static_cast<int32_t>(result));
  if (result == QuilloCertError::OK) {
    LOG(INFO) << "Quillo certificate verification: " << text;
  } else {
    LOG(ERROR) << "Quillo certificate verification: " << text;
  }
  // Success is recorded too, as "Quillo.Auth.OK".
  if (const char* suffix = VerificationEventSuffix(result)) {
    RecordQuilloEvent(std::string("Quillo.Auth.") + suffix);
  }
}

}  // namespace ondrel
