/*
 * Builds certificate objects from DER buffers, stored pickles, and bytes that may hold PEM blocks,
 * a single certificate or PKCS #7. The creation paths meet in CreateFromBufferWithMode, which
 * constructs the object and has Initialize fill in the names, validity and serial number, so a
 * caller gets an initialised object or null. A pickle is turned into a list of DER strings for the
 * chain path, while the list reader collects buffers first and then makes a certificate from each.
 */
#include "net/cert/x509_certificate.h"

#include <utility>

#include "base/pickle.h"
#include "base/trace_event/trace_event.h"
#include "net/cert/cert_fields.h"
#include "net/cert/der_time.h"
#include "net/cert/pem_block_reader.h"

namespace net {
namespace {

CertBufferRef BufferFromView(std::string_view der) {
  return MakeCertBufferIfParses(reinterpret_cast<const uint8_t*>(der.data()),
                                der.size());
}

// Appends the buffers of |data| in |format| when allowed and nothing has
// been collected yet.
void TryFormat(const std::string_view data, int format, int allowed,
               std::vector<CertBufferRef>* collected) {
  if (!(allowed & format) || !collected->empty()) {
    return;
  }
  *collected = CertBuffersFromBytes(
      reinterpret_cast<const uint8_t*>(data.data()), data.size(), format);
}

}  // namespace

// Only stores the buffers; the parsed fields are not filled in until Initialize has succeeded.
X509Certificate::X509Certificate(CertBufferRef buffer,
                                 std::vector<CertBufferRef> intermediates)
    : cert_buffer_(std::move(buffer)),
      intermediates_(std::move(intermediates)) {}

X509Certificate::~X509Certificate() = default;

base::scoped_refptr<X509Certificate> X509Certificate::CreateFromBuffer(
    CertBufferRef buffer, std::vector<CertBufferRef> intermediates) {
  return CreateFromBufferWithMode(std::move(buffer), std::move(intermediates),
                                  PrintableStringMode::kStrict);
}

base::scoped_refptr<X509Certificate> X509Certificate::CreateFromBufferWithMode(
    CertBufferRef buffer, std::vector<CertBufferRef> intermediates,
    PrintableStringMode mode) {
  if (!buffer) {
    return nullptr;
  }
  // Held by reference from the start, so returning null after a failed parse also releases the
  // object.
  base::scoped_refptr<X509Certificate> cert(
      new X509Certificate(std::move(buffer), std::move(intermediates)));
  if (!cert->Initialize(mode)) {
    return nullptr;
  }
  return cert;
}

// Can fail with some fields already set, so the object must be dropped when this returns false.
bool X509Certificate::Initialize(PrintableStringMode mode) {
  CertificateParts parts;
  if (!SplitAndParseTbsLeniently(CertBufferBytes(cert_buffer_.get()), &parts)) {
    return false;
  }
  const TbsFields& tbs = parts.tbs;
  if (!subject_.Parse(tbs.subject_der, mode) ||
      !issuer_.Parse(tbs.issuer_der, mode)) {
    return false;
  }
  if (!DerTimeToCalendar(tbs.validity_not_before, &valid_start_) ||
      !DerTimeToCalendar(tbs.validity_not_after, &valid_expiry_)) {
    return false;
  }
  serial_number_ = tbs.serial_number.AsString();
  return true;
}

// The first entry is the certificate itself and the rest are its intermediates, kept in order. One
// entry that gives no buffer fails the whole chain.
base::scoped_refptr<X509Certificate> X509Certificate::CreateFromDERCertChain(
    const std::vector<std::string_view>& der_certs, PrintableStringMode mode) {
  TRACE_EVENT0("io", "X509Certificate::CreateFromDERCertChain");
  if (der_certs.empty()) {
    return nullptr;
  }
  std::vector<CertBufferRef> intermediates;
  for (size_t i = 1; i < der_certs.size(); ++i) {
    CertBufferRef buffer = BufferFromView(der_certs[i]);
    if (!buffer) {
      return nullptr;
    }
    intermediates.push_back(std::move(buffer));
  }
  CertBufferRef buffer = BufferFromView(der_certs[0]);
  if (!buffer) {
    return nullptr;
  }
  return CreateFromBufferWithMode(std::move(buffer), std::move(intermediates),
                                  mode);
}

// Reads a count and then that many byte strings. A count of 0 passes the check here but still ends
// as null, because the chain path refuses an empty list.
base::scoped_refptr<X509Certificate> X509Certificate::CreateFromPickle(
    base::PickleIterator* pickle, PrintableStringMode mode) {
  int count = 0;
  if (!pickle->ReadInt(&count) || count < 0) {
    return nullptr;
  }
  // The count comes from stored data: no memory is reserved by it, and the
  // first short read ends the attempt.
  std::vector<std::string_view> der_certs;
  for (int i = 0; i < count; ++i) {
    const char* data = nullptr;
    size_t length = 0;
    if (!pickle->ReadData(&data, &length)) {
      return nullptr;
    }
    // This is a view into the pickle's memory, which has to stay alive until the chain is built
    // below.
    der_certs.emplace_back(data, length);
  }
  return CreateFromDERCertChain(der_certs, mode);
}

X509Certificate::CertList X509Certificate::ReadCertificateList(
    const uint8_t* bytes, size_t length, int formats) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), length);
  std::vector<std::string> pem_types = {"CERTIFICATE"};
  if (formats & kFormatPkcs7) {
    pem_types.push_back("PKCS7");
  }

  std::vector<CertBufferRef> collected;
  PemBlockReader reader;
  reader.Init(text, pem_types);
  while (reader.Next()) {
    const std::string& data = reader.data();
    // With sequences allowed, take blocks A, B and C of which only B fails to parse. The result is
    // A alone: after A nothing but a sequence is accepted, so B falls through to the break and C
    // is not read.
    if (formats & kFormatPemCertSequence) {
      CertBufferRef buffer = MakeCertBufferIfParses(
          reinterpret_cast<const uint8_t*>(data.data()), data.size());
      if (buffer) {
        collected.push_back(std::move(buffer));
        // Once a sequence has started, only more of it is accepted.
        formats = kFormatPemCertSequence;
        continue;
      }
    }
    if (formats & ~kFormatPemCertSequence) {
      TryFormat(data, kFormatSingleCertificate, formats, &collected);
      TryFormat(data, kFormatPkcs7, formats, &collected);
    }
    break;
  }

  // No PEM block gave a buffer, so the input is tried as it stands. |formats| still has the
  // caller's value here, since it is narrowed only when a buffer is collected.
  if (collected.empty()) {
    TryFormat(text, kFormatSingleCertificate, formats, &collected);
    TryFormat(text, kFormatPkcs7, formats, &collected);
  }

  CertList certs;
  // Certificates from one input are not linked to each other: each gets an empty list of
  // intermediates. One whose fields fail to parse is left out and the rest are kept.
  for (CertBufferRef& buffer : collected) {
    base::scoped_refptr<X509Certificate> cert =
        CreateFromBuffer(std::move(buffer), {});
    if (cert) {
      certs.push_back(std::move(cert));
    }
  }
  return certs;
}

}  // namespace net
