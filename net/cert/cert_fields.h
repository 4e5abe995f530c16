// The outer Certificate and the TBSCertificate fields of an X.509
// certificate. Spans point into the certificate's bytes.

#ifndef NET_CERT_CERT_FIELDS_H_
#define NET_CERT_CERT_FIELDS_H_

#include "net/cert/cert_issue_list.h"
#include "net/cert/der_reader.h"
#include "net/cert/der_span.h"
#include "net/cert/der_time.h"
#include "net/cert/der_values.h"

namespace net {

struct CertParseOptions {
  // Turns serial-number problems into warnings.
  bool allow_invalid_serial_numbers = false;
};

enum class CertVersion {
  kV1 = 0,
  kV2 = 1,
  kV3 = 2,
};

struct TbsFields {
  CertVersion version = CertVersion::kV1;
  DerSpan serial_number;            // Contents of the INTEGER.
  DerSpan signature_algorithm_der;  // Whole AlgorithmIdentifier.
  DerSpan issuer_der;               // Whole Name.
  DerTime validity_not_before;
  DerTime validity_not_after;
  DerSpan subject_der;  // Whole Name.
  DerSpan spki_der;     // Whole SubjectPublicKeyInfo.
  bool has_issuer_unique_id = false;
  DerBitString issuer_unique_id;
  bool has_subject_unique_id = false;
  DerBitString subject_unique_id;
  bool has_extensions = false;
  DerSpan extensions_der;  // The Extensions SEQUENCE inside [3].
};

// Each function taking a CertIssueList accepts null.

bool SplitCertificate(DerSpan cert, DerSpan* tbs_der,
                      DerSpan* signature_algorithm_der,
                      DerBitString* signature_value, CertIssueList* issues);

bool ParseTbs(DerSpan tbs_der, const CertParseOptions& options, TbsFields* out,
              CertIssueList* issues);

bool CheckSerialNumber(DerSpan serial, bool warnings_only,
                       CertIssueList* issues);

bool ParseValidity(DerSpan validity, DerTime* not_before, DerTime* not_after);

// A UTCTime or GeneralizedTime.
bool ReadTimeChoice(DerReader* reader, DerTime* time);

// The contents of a SEQUENCE element with nothing after it.
bool SequenceContents(DerSpan element, DerSpan* contents);

// The three parts of a Certificate and its TBSCertificate fields.
struct CertificateParts {
  DerSpan tbs_der;
  DerSpan signature_algorithm_der;
  DerBitString signature_value;
  TbsFields tbs;
};

// SplitCertificate and ParseTbs tolerating invalid serial numbers, without
// issues: for handling certificates rather than verifying them.
bool SplitAndParseTbsLeniently(DerSpan cert, CertificateParts* parts);

// Reads one raw element that is exactly one SEQUENCE.
bool ReadSequenceTlv(DerReader* reader, DerSpan* element);

}  // namespace net

#endif  // NET_CERT_CERT_FIELDS_H_
