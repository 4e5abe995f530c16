#include "sdk/quillo_auth/client_auth_signer.h"

#include <atomic>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/time/time.h"
#include "certificate/cert_utils.h"
#include "device/clock_source/log_util.h"
#include "iot_services/metrics/metrics_recorder.h"
#include "sdk/quillo_auth/client_auth_creds.h"

namespace ondrel {

namespace {

// Shared by every signer of the process.
std::atomic<int64_t> g_next_no_key_warning_ms{0};

void SignCompleted(
    base::scoped_refptr<base::SequencedTaskRunner> sequence,
    ClientAuthSigner::SignCallback callback, base::TimeTicks start, int error,
    const std::vector<uint8_t>& signature) {
  if (signature.empty()) {
    LogAndRecordQuilloEvent("Quillo.Sign.Error.SignatureEmpty", 0);
    sequence->PostTask(base::Location("SignCompleted"),
                       base::BindOnce(std::move(callback), std::string()));
    return;
  }
  sequence->PostTask(
      base::Location("SignCompleted"),
      base::BindOnce(std::move(callback),
                     std::string(signature.begin(), signature.end())));
  LogAndRecordTimeHistogram("Quillo.ClientAuthSigner.SignWithAlgorithm.TimeInMs",
                            (base::TimeTicks::Now() - start).InMilliseconds(),
                            0, 15000, 30, 1);
}

}  // namespace

ClientAuthSigner::ClientAuthSigner(
    base::scoped_refptr<base::SequencedTaskRunner> task_runner,
    ClientAuthCreds* creds)
    : task_runner_(std::move(task_runner)) {
  if (creds) Init(creds);
}

ClientAuthSigner::~ClientAuthSigner() = default;

void ClientAuthSigner::Init(ClientAuthCreds* creds) {
  if (!creds->ImportCertificate(task_runner_, &certificate_, &private_key_)) {
    LOG(ERROR) << "Failed to get key and cert from ClientAuthCreds.";
    return;
  }
  std::vector<std::string> der = CertificateChainToDer(certificate_.get());
  if (!der.empty()) {
    device_cert_der_ = der[0];
    intermediates_der_.assign(der.begin() + 1, der.end());
  }
  LOG(INFO) << "Created singleton instance of ClientAuthSigner.";
}

void ClientAuthSigner::SignWithAlgorithm(uint16_t algorithm,
                                         const std::string& data,
                                         SignCallback callback) {
  base::scoped_refptr<base::SequencedTaskRunner> sequence =
      base::SequencedTaskRunner::GetCurrentDefault();
  if (!private_key_) {
    int64_t next = g_next_no_key_warning_ms.load();
    if (ShouldLogEveryNSeconds(&next, 1)) {
      g_next_no_key_warning_ms.store(next);
      LOG(WARNING) << "No private key, hence empty signature.";
    }
    sequence->PostTask(base::Location("SignWithAlgorithm"),
                       base::BindOnce(std::move(callback), std::string()));
    return;
  }
  private_key_->Sign(algorithm,
                     std::vector<uint8_t>(data.begin(), data.end()),
                     base::BindOnce(&SignCompleted, sequence,
                                    std::move(callback),
                                    base::TimeTicks::Now()));
}

}  // namespace ondrel
