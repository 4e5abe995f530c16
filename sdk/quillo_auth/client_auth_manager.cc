/*
 * Builds the process's ClientAuthSigner from the installed credentials and hands it out under a
 * lock. The constructor picks the signing sequence and reads the remembered certificate from
 * prefs. Initialize() then creates the signer, stores the first device certificate if none is
 * remembered, and notifies the observers. Until Initialize() has run, GetSigner() returns null.
 */
#include "sdk/quillo_auth/client_auth_manager.h"

#include "base/base64.h"
#include "base/logging.h"
#include "certificate/credential_prefs.h"
#include "components/prefs/pref_service.h"
#include "sdk/quillo_auth/client_auth_creds.h"

namespace ondrel {

namespace {
constexpr char kNoPrefService[] =
    "Pref service not available. This should only happen in tests.";
}  // namespace

ClientAuthManager::ClientAuthManager(
    PrefService* prefs,
    base::scoped_refptr<base::SequencedTaskRunner> task_runner)
    : prefs_(prefs),
      signing_thread_("QuilloV2_Signing_Thread"),
      task_runner_(std::move(task_runner)),
      observers_(
          base::MakeRefCounted<base::ObserverListThreadSafe<Observer>>()) {
  // Tests the member, since the parameter has been moved from. The thread is started only when the
  // caller gave no runner.
  if (!task_runner_) {
    signing_thread_.Start();
    task_runner_ = signing_thread_.task_runner();
  }
  ReadOldCertificate();
}

ClientAuthManager::~ClientAuthManager() {
  {
    base::AutoLock lock(signer_lock_);
    // Drops only the manager's reference; a caller that still holds the signer keeps it alive.
    signer_ = nullptr;
  }
  // Waits for a running signature to finish.
  signing_thread_.Stop();
}

void ClientAuthManager::ReadOldCertificate() {
  if (!prefs_) {
    LOG(WARNING) << kNoPrefService;
    return;
  }
  old_certificate_ = prefs_->GetString(kOldDeviceCertificatePref);
  if (old_certificate_.empty()) {
    LOG(WARNING) << "Old certificate is empty.";
  } else {
    LOG(INFO) << "Read old certificate from prefs.";
  }
}

void ClientAuthManager::Initialize() {
  if (ClientAuthCreds::HasInstance()) {
    AdoptCreds(ClientAuthCreds::Get());
    return;
  }
  // Without credentials there is still a signer, one that answers with empty signatures, so
  // callers need no null check after Initialize().
  auto signer = base::MakeRefCounted<ClientAuthSigner>(task_runner_, nullptr);
  {
    base::AutoLock lock(signer_lock_);
    signer_ = std::move(signer);
  }
  NotifyObservers();
}

void ClientAuthManager::AdoptCreds(ClientAuthCreds* creds) {
  // Importing the certificate and key happens in this constructor, outside the lock, so
  // GetSigner() is blocked only for the pointer assignment.
  auto signer = base::MakeRefCounted<ClientAuthSigner>(task_runner_, creds);
  {
    base::AutoLock lock(signer_lock_);
    signer_ = signer;
  }
  StoreFirstCertificate(*signer);
  // Comes after the new signer is in place, so an observer that calls GetSigner() receives it.
  NotifyObservers();
}

void ClientAuthManager::StoreFirstCertificate(const ClientAuthSigner& signer) {
  if (!prefs_) {
    LOG(WARNING) << kNoPrefService;
    return;
  }
  if (!old_certificate_.empty()) {
    LOG(INFO) << "Old certificate already exists";
    return;
  }
  if (signer.device_cert_der().empty()) {
    LOG(WARNING) << "Certificate is empty. Do not store.";
    return;
  }
  LOG(INFO) << "Storing the certificate first used by the device.";
  // Base64, because DER is binary and the pref holds text. Updating the member too makes a later
  // Initialize() keep this certificate.
  old_certificate_ = base::Base64Encode(signer.device_cert_der());
  prefs_->SetString(kOldDeviceCertificatePref, old_certificate_);
  // Starts the write now instead of leaving it to the pref service's delayed one.
  prefs_->CommitPendingWrite();
}

base::scoped_refptr<ClientAuthSigner> ClientAuthManager::GetSigner() {
  base::AutoLock lock(signer_lock_);
  return signer_;
}

void ClientAuthManager::AddObserver(Observer* observer) {
  observers_->AddObserver(observer);
}

void ClientAuthManager::RemoveObserver(Observer* observer) {
  observers_->RemoveObserver(observer);
}

void ClientAuthManager::NotifyObservers() {
  // The thread-safe list runs OnCredsChanged() on the sequence where each observer was added, not
  // inside this call.
  observers_->Notify(base::Location("NotifyObservers"),
                     &Observer::OnCredsChanged);
}

}  // namespace ondrel
