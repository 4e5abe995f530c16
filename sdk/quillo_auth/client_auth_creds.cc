/*
 * Loads the device's certificate chain and private key blob and turns them into the objects used
 * for client authentication. Installing the platform credentials reads the files once and stores
 * their content in a process-wide instance. Importing later parses the stored PEM text, separates
 * the device certificate from its intermediates and wraps a signer as the private key. File
 * problems are logged at loading time, while an unusable chain makes the import fail.
 */
#include "sdk/quillo_auth/client_auth_creds.h"

#include <vector>

#include "base/logging.h"
#include "certificate/cert_utils.h"
#include "certificate/credential_files.h"
#include "crypto/openssl_util.h"
#include "device/clock_source/log_util.h"
#include "net/cert/cert_list_format.h"

namespace ondrel {

namespace {

// Owns the object although it is a raw pointer; Get() hands it out without passing on ownership.
ClientAuthCreds* g_instance = nullptr;
// Makes later Install() calls return at once, so files changed after the first call are not read
// again.
bool g_platform_installed = false;

}  // namespace

ClientAuthCreds::~ClientAuthCreds() = default;

// static
bool ClientAuthCreds::HasInstance() { return g_instance != nullptr; }

// static
void ClientAuthCreds::SetInstance(std::unique_ptr<ClientAuthCreds> creds) {
  g_instance = creds.release();
}

// static
ClientAuthCreds* ClientAuthCreds::Get() { return g_instance; }

base::scoped_refptr<SSLPrivateKey> ClientAuthCreds::GetPrivateKey(
    base::scoped_refptr<base::SequencedTaskRunner> signing_task_runner) {
  base::scoped_refptr<RsaSigner> signer = CreateSigner();
  if (!signer) {
    LOG(ERROR) << "No RsaSigner available.";
    return nullptr;
  }
  // The list includes kRsaPkcs1Sha1, the algorithm QuilloAuthHeaders signs with.
  return base::MakeRefCounted<SSLPrivateKeyQuilloInternal>(
      std::move(signer), std::vector<uint16_t>{kRsaPkcs1Sha256, kRsaPkcs1Sha1},
      std::move(signing_task_runner));
}

// Writes the two results only after both certificate and key are ready, so a false return leaves
// the caller's pointers as they were.
bool ClientAuthCreds::ImportCertificate(
    base::scoped_refptr<base::SequencedTaskRunner> signing_task_runner,
    base::scoped_refptr<net::X509Certificate>* cert,
    base::scoped_refptr<SSLPrivateKey>* key) {
  crypto::EnsureOpenSSLInit();
  if (pem_chain_.empty()) {
    LOG(ERROR) << "Empty certs string.";
    return false;
  }
  const net::X509Certificate::CertList certs =
      net::X509Certificate::ReadCertificateList(
          reinterpret_cast<const uint8_t*>(pem_chain_.data()),
          pem_chain_.size(), net::kFormatPemCertSequence);
  if (certs.empty()) {
    LOG(ERROR) << "Failed to parse client auth cert chain.";
    // Certificate text is personal data.
    LOG(ERROR) << "Certs: "
               << (IsPiiLoggingEnabled() ? pem_chain_ : "[REDACTED]");
    LOG(ERROR) << "Failed to import client auth cert.";
    return false;
  }
  if (IsPiiLoggingEnabled()) {
    LOG(INFO) << "[PII] " << "Device cert: "
              << certs[0]->subject().DisplayName();
  }
  std::vector<net::CertBufferRef> intermediates;
  for (size_t i = 1; i < certs.size(); ++i) {
    // A self-signed certificate is a root, which a peer has to hold already, so it is not part of
    // the chain sent. A file with leaf, intermediate and root therefore yields one intermediate.
    if (net::IsSelfSignedBuffer(certs[i]->cert_buffer())) continue;
    LOG(INFO) << "Intermediate cert: " << certs[i]->subject().DisplayName();
    // Adds a reference to the buffer instead of copying the certificate's bytes.
    intermediates.push_back(bssl::UpRef(certs[i]->cert_buffer()));
  }
  base::scoped_refptr<net::X509Certificate> imported =
      net::X509Certificate::CreateFromBuffer(
          bssl::UpRef(certs[0]->cert_buffer()), std::move(intermediates));
  if (!imported) {
    LOG(ERROR) << "Failed to import client auth cert.";
    return false;
  }
  LOG(INFO) << "Imported client auth cert.";
  base::scoped_refptr<SSLPrivateKey> private_key =
      GetPrivateKey(std::move(signing_task_runner));
  if (!private_key) return false;
  LOG(INFO) << "Imported client auth private key";
  *cert = std::move(imported);
  *key = std::move(private_key);
  return true;
}

// static
bool PlatformClientAuthCreds::Install() {
  if (g_platform_installed) return true;
  crypto::EnsureOpenSSLInit();
  auto creds = std::make_unique<PlatformClientAuthCreds>();
  // Init() reports problems in the log alone, so the result of this method does not tell whether
  // the files could be read.
  creds->Init();
  SetInstance(std::move(creds));
  g_platform_installed = true;
  return true;
}

// static
void PlatformClientAuthCreds::ResetForTesting() {
  delete g_instance;
  g_instance = nullptr;
  // Without this the next Install() would return early and leave no instance.
  g_platform_installed = false;
}

PlatformClientAuthCreds::PlatformClientAuthCreds() = default;
PlatformClientAuthCreds::~PlatformClientAuthCreds() = default;

void PlatformClientAuthCreds::Init() {
  std::string cert_text;
  std::string chain_text;
  if (!ReadClientCertificateAndChain(&cert_text, &chain_text)) {
    LOG(ERROR) << "Error reading client certificate files.";
  } else {
    const std::vector<std::string> certs = SplitPemCertificateChain(cert_text);
    int signature_len = 0;
    if (certs.empty()) {
      LOG(ERROR) << "Error parsing certificate chain - not enough certificates.";
    } else if (!GetSignatureLen(certs[0], &signature_len)) {
      LOG(ERROR) << "Couldn't obtain client certificate signature length.";
    } else {
      size_t chain_length;
      const char* source;
      // A lone device certificate gets its chain from the separate chain file, appended behind it
      // so that the device certificate stays first. With more than one certificate, the
      // certificate file is taken as the whole chain and replaces the chain file's text: three
      // certificates there give a chain length of 2.
      if (certs.size() == 1) {
        source = "FROM_CHAIN";
        chain_length = SplitPemCertificateChain(chain_text).size();
        chain_text = cert_text + chain_text;
      } else {
        source = "FROM_CERT";
        chain_length = certs.size() - 1;
        chain_text = cert_text;
      }
      // The length is in bytes, hence the factor of 8: a 256-byte signature is logged as 2048
      // bits.
      LOG(INFO) << "Loaded client certificate. Key len = "
                << signature_len * 8 << " bits. Chain len = " << chain_length
                << " (source " << source << ").";
    }
  }
  pem_chain_ = chain_text;
  // Read whatever happened to the certificate, so the log shows problems with both files in one
  // run.
  if (!ReadClientPrivateKey(&key_blob_)) {
    LOG(ERROR) << "Error reading private key file.";
  }
}

base::scoped_refptr<RsaSigner> PlatformClientAuthCreds::CreateSigner() {
  // Each call creates a new signer from the stored blob. MakeRefCounted does not return null, so a
  // missing key file is not noticed at this point.
  return base::MakeRefCounted<RsaSigner>(key_blob_);
}

}  // namespace ondrel
