/*
 * Assembles DER certificates from stored pieces and signs them with BoringSSL. The setters store
 * bytes, keys or a scheme without checking them; BuildTbs() joins the pieces in TBSCertificate
 * order, and Build() signs that result and wraps it with the algorithm and the signature. Optional
 * overrides are used byte for byte when set; otherwise the value comes from the scheme or the
 * keys. A failed key generation or signing ends the process through CHECK, so callers get no error
 * result.
 */
#include "net/cert/test/cert_builder.h"

#include <openssl/bn.h>
#include <openssl/bytestring.h>
#include <openssl/ec_key.h>
#include <openssl/mem.h>
#include <openssl/nid.h>
#include <openssl/rsa.h>

#include <map>
#include <mutex>
#include <utility>

#include "base/check.h"
#include "net/cert/der_tag.h"
#include "net/cert/signature_algorithm_oids.h"
#include "net/cert/test/der_builder.h"

namespace net::test {
namespace {

// Digest OIDs: 1.3.14.3.2.26 and 2.16.840.1.101.3.4.2.x.
constexpr uint8_t kOidSha1[] = {0x2B, 0x0E, 0x03, 0x02, 0x1A};
constexpr uint8_t kOidSha256[] = {0x60, 0x86, 0x48, 0x01, 0x65,
                                  0x03, 0x04, 0x02, 0x01};
constexpr uint8_t kOidSha384[] = {0x60, 0x86, 0x48, 0x01, 0x65,
                                  0x03, 0x04, 0x02, 0x02};
constexpr uint8_t kOidSha512[] = {0x60, 0x86, 0x48, 0x01, 0x65,
                                  0x03, 0x04, 0x02, 0x03};

// The OID of a signature algorithm.
DerSpan SignatureOid(SigKind kind, HashId digest) {
  struct Entry {
    SigKind kind;
    HashId digest;
    DerSpan oid;
  };
  static constexpr Entry kEntries[] = {
      {SigKind::kRsaPkcs1, HashId::kMd2, DerSpan(kOidMd2WithRsa)},
      {SigKind::kRsaPkcs1, HashId::kMd4, DerSpan(kOidMd4WithRsa)},
      {SigKind::kRsaPkcs1, HashId::kMd5, DerSpan(kOidMd5WithRsa)},
      {SigKind::kRsaPkcs1, HashId::kSha1, DerSpan(kOidSha1WithRsa)},
      {SigKind::kRsaPkcs1, HashId::kSha256, DerSpan(kOidSha256WithRsa)},
      {SigKind::kRsaPkcs1, HashId::kSha384, DerSpan(kOidSha384WithRsa)},
      {SigKind::kRsaPkcs1, HashId::kSha512, DerSpan(kOidSha512WithRsa)},
      {SigKind::kEcdsa, HashId::kSha1, DerSpan(kOidEcdsaSha1)},
      {SigKind::kEcdsa, HashId::kSha256, DerSpan(kOidEcdsaSha256)},
      {SigKind::kEcdsa, HashId::kSha384, DerSpan(kOidEcdsaSha384)},
      {SigKind::kEcdsa, HashId::kSha512, DerSpan(kOidEcdsaSha512)},
      {SigKind::kDsa, HashId::kSha1, DerSpan(kOidDsaSha1)},
      {SigKind::kDsa, HashId::kSha256, DerSpan(kOidDsaSha256)},
  };
  // PSS has one OID for every digest; the digest is named in the parameters instead, so the table
  // has no PSS rows.
  if (kind == SigKind::kRsaPss) {
    return DerSpan(kOidRsaPss);
  }
  for (const Entry& entry : kEntries) {
    if (entry.kind == kind && entry.digest == digest) {
      return entry.oid;
    }
  }
  // A pair with no row, such as kEcdsa with kMd5, ends the process here.
  CHECK(false) << "no OID for this signature algorithm";
  return DerSpan();
}

std::string HashAlgorithmIdentifier(HashId digest) {
  DerSpan oid;
  switch (digest) {
    case HashId::kSha1:
      oid = DerSpan(kOidSha1);
      break;
    case HashId::kSha256:
      oid = DerSpan(kOidSha256);
      break;
    case HashId::kSha384:
      oid = DerSpan(kOidSha384);
      break;
    case HashId::kSha512:
      oid = DerSpan(kOidSha512);
      break;
    default:
      CHECK(false) << "PSS needs a SHA digest";
  }
  return Sequence({Oid(oid), Null()});
}

std::string DefaultTime(uint16_t year) {
  DerTime time;
  time.year = year;
  time.month = 1;
  time.day = 1;
  // UTCTime has a two-digit year that reaches only to 2049, so 2040 is written as UTCTime and 2050
  // would need GeneralizedTime.
  return year < 2050 ? UtcTime(time) : GeneralizedTime(time);
}

}  // namespace

bssl::UniquePtr<EVP_PKEY> GenerateRsaKey(unsigned bits) {
  static std::mutex lock;
  static std::map<unsigned, EVP_PKEY*>* keys =
      new std::map<unsigned, EVP_PKEY*>;
  // Held during generation too, so threads asking for the same size wait and then share one key
  // instead of each making their own.
  std::lock_guard<std::mutex> hold(lock);
  // A reference into the map: the first request for a size inserts a null entry, and assigning
  // |key| below fills that entry.
  EVP_PKEY*& key = (*keys)[bits];
  if (!key) {
    bssl::UniquePtr<RSA> rsa(RSA_new());
    bssl::UniquePtr<BIGNUM> exponent(BN_new());
    CHECK(BN_set_word(exponent.get(), RSA_F4));
    CHECK(RSA_generate_key_ex(rsa.get(), bits, exponent.get(), nullptr));
    key = EVP_PKEY_new();
    // On success the EVP_PKEY owns the RSA object, hence release(); keeping it in |rsa| would free
    // it twice.
    CHECK(EVP_PKEY_assign_RSA(key, rsa.release()));
  }
  // The map keeps its own reference for the life of the process. Without this extra one, the
  // caller's UniquePtr would free the cached key and leave a dangling pointer in the map.
  EVP_PKEY_up_ref(key);
  return bssl::UniquePtr<EVP_PKEY>(key);
}

bssl::UniquePtr<EVP_PKEY> GenerateEcKey(int curve_nid) {
  bssl::UniquePtr<EC_KEY> ec(EC_KEY_new_by_curve_name(curve_nid));
  // An unsupported curve gives a null |ec|, which is caught here before it is used.
  CHECK(ec && EC_KEY_generate_key(ec.get()));
  bssl::UniquePtr<EVP_PKEY> key(EVP_PKEY_new());
  CHECK(EVP_PKEY_assign_EC_KEY(key.get(), ec.release()));
  return key;
}

std::string SpkiOf(EVP_PKEY* key) {
  bssl::ScopedCBB cbb;
  CHECK(CBB_init(cbb.get(), 512));
  CHECK(EVP_marshal_public_key(cbb.get(), key));
  uint8_t* data = nullptr;
  size_t size = 0;
  // CBB_finish hands the buffer to the caller, so it is copied into the string and then freed with
  // OPENSSL_free.
  CHECK(CBB_finish(cbb.get(), &data, &size));
  std::string result(reinterpret_cast<const char*>(data), size);
  OPENSSL_free(data);
  return result;
}

std::string AlgorithmIdentifierOf(const SignatureScheme& scheme) {
  const DerSpan oid = SignatureOid(scheme.kind, scheme.digest);
  switch (scheme.kind) {
    // PKCS #1 v1.5 identifiers carry an explicit NULL as parameters, while the ECDSA and DSA ones
    // below leave the parameters out.
    case SigKind::kRsaPkcs1:
      return Sequence({Oid(oid), Null()});
    case SigKind::kEcdsa:
    case SigKind::kDsa:
      return Sequence({Oid(oid)});
    case SigKind::kRsaPss: {
      // The same hash identifier is used twice: as the message hash in [0] and as the MGF1 hash in
      // [1]. SignData() sets up the same pairing, so a change to one must be made in the other or
      // signatures stop matching their parameters.
      const std::string hash = HashAlgorithmIdentifier(scheme.digest);
      const std::string params = Sequence(
          {Tlv(ContextTagConstructed(0), hash),
           Tlv(ContextTagConstructed(1),
               Sequence({Oid(DerSpan(kOidMgf1)), hash})),
           Tlv(ContextTagConstructed(2), Integer(scheme.pss_salt_length))});
      return Sequence({Oid(oid), params});
    }
  }
  return std::string();
}

std::string SignData(EVP_PKEY* key, const SignatureScheme& scheme,
                     std::string_view data) {
  const EVP_MD* digest = HashIdToDigest(scheme.digest);
  CHECK(digest) << "tests sign with SHA digests only";
  bssl::ScopedEVP_MD_CTX context;
  EVP_PKEY_CTX* key_context = nullptr;
  CHECK(EVP_DigestSignInit(context.get(), &key_context, digest, nullptr, key));
  // |key_context| belongs to |context| and must not be freed here. The PSS options have to be set
  // after the init call and before the first signing call.
  if (scheme.kind == SigKind::kRsaPss) {
    CHECK(EVP_PKEY_CTX_set_rsa_padding(key_context, RSA_PKCS1_PSS_PADDING));
    CHECK(EVP_PKEY_CTX_set_rsa_mgf1_md(key_context, digest));
    CHECK(EVP_PKEY_CTX_set_rsa_pss_saltlen(
        key_context, static_cast<int>(scheme.pss_salt_length)));
  }
  size_t size = 0;
  const auto* bytes = reinterpret_cast<const uint8_t*>(data.data());
  // With a null output this only reports the maximum size. An ECDSA signature is DER and varies in
  // length: for P-256 the maximum is 72 bytes but 70 or 71 is common, so the string is cut to the
  // real size after the second call.
  CHECK(EVP_DigestSign(context.get(), nullptr, &size, bytes, data.size()));
  std::string signature(size, '\0');
  CHECK(EVP_DigestSign(context.get(),
                       reinterpret_cast<uint8_t*>(signature.data()), &size,
                       bytes, data.size()));
  signature.resize(size);
  return signature;
}

// The names and validity are stored as whole elements, but the serial is contents only and gets
// its INTEGER tag in BuildTbs().
CertBuilder::CertBuilder()
    : serial_contents_("\x01"),
      issuer_(CommonNameName("Test")),
      subject_(CommonNameName("Test")),
      validity_(Sequence({DefaultTime(2020), DefaultTime(2040)})),
      subject_key_(GenerateEcKey(NID_X9_62_prime256v1)) {}

CertBuilder::~CertBuilder() = default;

CertBuilder& CertBuilder::SetVersion(std::optional<uint64_t> version) {
  version_ = version;
  return *this;
}

// The bytes are not normalized, so non-minimal, negative or empty integers are possible. For 255
// pass 00 FF; FF alone would encode -1.
CertBuilder& CertBuilder::SetSerialNumber(std::string integer_contents) {
  serial_contents_ = std::move(integer_contents);
  return *this;
}

CertBuilder& CertBuilder::SetSignatureScheme(const SignatureScheme& scheme) {
  scheme_ = scheme;
  return *this;
}

// Changes only the field inside the TBS. The signature is still made with |scheme_|, so the two
// algorithm fields can be made to disagree.
CertBuilder& CertBuilder::SetTbsSignatureAlgorithm(std::string element) {
  tbs_algorithm_ = std::move(element);
  return *this;
}

CertBuilder& CertBuilder::SetOuterSignatureAlgorithm(std::string element) {
  outer_algorithm_ = std::move(element);
  return *this;
}

CertBuilder& CertBuilder::SetIssuer(std::string element) {
  issuer_ = std::move(element);
  return *this;
}

CertBuilder& CertBuilder::SetSubject(std::string element) {
  subject_ = std::move(element);
  return *this;
}

// Each time picks its own encoding: 1949 and 2050 become GeneralizedTime, 1950 and 2049 become
// UTCTime, and one validity can mix both.
CertBuilder& CertBuilder::SetValidity(const DerTime& not_before,
                                      const DerTime& not_after) {
  auto encode = [](const DerTime& time) {
    return time.year >= 1950 && time.year < 2050 ? UtcTime(time)
                                                 : GeneralizedTime(time);
  };
  validity_ = Sequence({encode(not_before), encode(not_after)});
  return *this;
}

CertBuilder& CertBuilder::SetRawValidity(std::string element) {
  validity_ = std::move(element);
  return *this;
}

// This key also signs the certificate unless SetIssuerKey() names another one.
CertBuilder& CertBuilder::SetSubjectKey(bssl::UniquePtr<EVP_PKEY> key) {
  subject_key_ = std::move(key);
  return *this;
}

// Overrides only the encoded key; self-signing still uses |subject_key_|, so the signature need
// not match the key shown.
CertBuilder& CertBuilder::SetRawSpki(std::string element) {
  spki_ = std::move(element);
  return *this;
}

// Only the pointer is kept, so the key must stay alive until the last Build(). Null goes back to
// self-signing.
CertBuilder& CertBuilder::SetIssuerKey(EVP_PKEY* key) {
  issuer_key_ = key;
  return *this;
}

CertBuilder& CertBuilder::SetIssuerUniqueId(std::string bit_string_contents) {
  issuer_unique_id_ = std::move(bit_string_contents);
  return *this;
}

CertBuilder& CertBuilder::SetSubjectUniqueId(std::string bit_string_contents) {
  subject_unique_id_ = std::move(bit_string_contents);
  return *this;
}

CertBuilder& CertBuilder::AddExtension(DerSpan oid, std::string value,
                                       bool critical) {
  // DER leaves out a field equal to its default, so a non-critical extension gets an empty string
  // here rather than an encoded FALSE.
  extensions_.push_back(
      Sequence({Oid(oid), critical ? Boolean(true) : std::string(),
                OctetString(value)}));
  return *this;
}

CertBuilder& CertBuilder::AddRawExtension(std::string bytes) {
  extensions_.push_back(std::move(bytes));
  return *this;
}

CertBuilder& CertBuilder::SetRawExtensions(
    std::optional<std::string> contents) {
  raw_extensions_ = std::move(contents);
  return *this;
}

CertBuilder& CertBuilder::AppendToTbs(std::string bytes) {
  tbs_suffix_ += bytes;
  return *this;
}

CertBuilder& CertBuilder::SetRawSignatureValue(
    std::string bit_string_contents) {
  signature_value_ = std::move(bit_string_contents);
  return *this;
}

CertBuilder& CertBuilder::AppendInsideCertificate(std::string bytes) {
  certificate_suffix_ += bytes;
  return *this;
}

CertBuilder& CertBuilder::AppendAfterCertificate(std::string bytes) {
  trailing_ += bytes;
  return *this;
}

std::string CertBuilder::subject_spki() const {
  return spki_ ? *spki_ : SpkiOf(subject_key_.get());
}

std::string CertBuilder::BuildTbs() const {
  std::string contents;
  if (version_) {
    contents += Tlv(ContextTagConstructed(0), Integer(*version_));
  }
  contents += Tlv(kDerInteger, serial_contents_);
  contents += tbs_algorithm_ ? *tbs_algorithm_ : AlgorithmIdentifierOf(scheme_);
  contents += issuer_;
  contents += validity_;
  contents += subject_;
  contents += subject_spki();
  // The unique IDs are implicitly tagged, so the context tag replaces the BIT STRING tag and the
  // stored bytes must start with the unused-bits octet.
  if (issuer_unique_id_) {
    contents += Tlv(ContextTagPrimitive(1), *issuer_unique_id_);
  }
  if (subject_unique_id_) {
    contents += Tlv(ContextTagPrimitive(2), *subject_unique_id_);
  }
  // Raw contents win over added extensions, even when they are an empty string, which gives an
  // empty [3] element. With neither, [3] is left out entirely.
  if (raw_extensions_) {
    contents += Tlv(ContextTagConstructed(3), *raw_extensions_);
  } else if (!extensions_.empty()) {
    std::string list;
    for (const std::string& extension : extensions_) {
      list += extension;
    }
    contents += Tlv(ContextTagConstructed(3), Tlv(kDerSequence, list));
  }
  contents += tbs_suffix_;
  return Tlv(kDerSequence, contents);
}

std::string CertBuilder::Build() const {
  // Encoded once, so the bytes that are signed are exactly the bytes placed in the certificate.
  const std::string tbs = BuildTbs();
  std::string signature_contents;
  if (signature_value_) {
    signature_contents = *signature_value_;
  } else {
    EVP_PKEY* signer = issuer_key_ ? issuer_key_ : subject_key_.get();
    // The leading zero octet is the BIT STRING's count of unused bits; a signature is whole bytes.
    // A raw signature value must bring its own such octet.
    signature_contents = std::string(1, '\0') + SignData(signer, scheme_, tbs);
  }
  const std::string algorithm =
      outer_algorithm_ ? *outer_algorithm_ : AlgorithmIdentifierOf(scheme_);
  // |certificate_suffix_| is counted in the outer SEQUENCE's length, while |trailing_| follows the
  // finished element and is not.
  return Sequence({tbs, algorithm, Tlv(kDerBitString, signature_contents),
                   certificate_suffix_}) +
         trailing_;
}

}  // namespace net::test
