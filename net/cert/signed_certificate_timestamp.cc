/*
 * Rebuilds a timestamp record from a pickle, taking its fields one after another through the
 * caller's iterator.
 */
#include "net/cert/signed_certificate_timestamp.h"

#include "base/pickle.h"

namespace net {

SignedCertificateTimestamp::SignedCertificateTimestamp() = default;
SignedCertificateTimestamp::~SignedCertificateTimestamp() = default;

base::scoped_refptr<SignedCertificateTimestamp>
SignedCertificateTimestamp::CreateFromPickle(base::PickleIterator* pickle) {
  base::scoped_refptr<SignedCertificateTimestamp> sct(
      new SignedCertificateTimestamp());
  // The order of these reads is the stored layout, so it must match the code that writes the
  // pickle. The first failed read ends the chain, and the half-filled object is released on
  // return.
  if (!pickle->ReadUInt32(&sct->version) || !pickle->ReadString(&sct->log_id) ||
      !pickle->ReadUInt64(&sct->timestamp) ||
      !pickle->ReadString(&sct->extensions) ||
      !pickle->ReadUInt32(&sct->hash_algorithm) ||
      !pickle->ReadUInt32(&sct->signature_algorithm) ||
      !pickle->ReadString(&sct->signature_data) ||
      !pickle->ReadUInt32(&sct->origin) ||
      !pickle->ReadString(&sct->log_description)) {
    return nullptr;
  }
  return sct;
}

}  // namespace net
