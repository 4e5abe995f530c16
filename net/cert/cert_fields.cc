/*
 * Splits an X.509 certificate into its signed part, algorithm and signature, then walks the fields
 * of the signed part in the fixed order of the encoding. A reader moves forward through its bytes,
 * so the order of the reads is the order the format requires. SplitCertificate must fill the
 * signed part before ParseTbs can take it. Outputs are written along the way, so they are
 * meaningful only after a true result. Most fields stay as undecoded spans into the input, whose
 * bytes must outlive them.
 */
#include "net/cert/cert_fields.h"

#include <cstdint>

#include "net/cert/cert_issue_ids.h"

namespace net {
namespace {

// Records an error into |issues| when given.
bool Fail(CertIssueList* issues, CertIssueId id) {
  // Without a list the failure is still reported, through the return value.
  if (issues) {
    issues->AddError(id);
  }
  // Constant false lets callers record the issue and fail in one return statement.
  return false;
}

// The issues of one optional unique identifier field.
struct UniqueIdIssues {
  // For a tag that cannot be read, as opposed to a field that is absent.
  CertIssueId unreadable;
  // The tag was there but its contents are not a BIT STRING.
  CertIssueId malformed;
  // The field is well formed but the certificate is version 1.
  CertIssueId not_expected;
};

// An optional context-specific primitive [n] holding a BIT STRING, allowed
// from version 2 on.
bool ReadUniqueId(DerReader* reader, uint32_t n, CertVersion version,
                  const UniqueIdIssues& ids, bool* present, DerBitString* value,
                  CertIssueList* issues) {
  DerSpan contents;
  if (!reader->ReadOptionalTag(ContextTagPrimitive(n), &contents, present)) {
    return Fail(issues, ids.unreadable);
  }
  // Absence is a success; |value| is left as it was, so callers must look at |present| first.
  if (!*present) {
    return true;
  }
  if (!ParseDerBitString(contents, value)) {
    return Fail(issues, ids.malformed);
  }
  // Checked last, so a broken field in a version 1 certificate is reported as malformed rather
  // than as unexpected.
  if (version == CertVersion::kV1) {
    return Fail(issues, ids.not_expected);
  }
  return true;
}

}  // namespace

// Takes the element with its tag and length bytes, because callers keep the whole encoding, and
// then checks that it is a SEQUENCE. |element| is written only on success.
bool ReadSequenceTlv(DerReader* reader, DerSpan* element) {
  DerSpan raw;
  if (!reader->ReadRawTlv(&raw)) {
    return false;
  }
  DerSpan contents;
  if (!SequenceContents(raw, &contents)) {
    return false;
  }
  *element = raw;
  return true;
}

// With data after the SEQUENCE the result is false although |contents| has already been set.
bool SequenceContents(DerSpan element, DerSpan* contents) {
  DerReader reader(element);
  return reader.ReadTag(kDerSequence, contents) && !reader.HasMore();
}

bool SplitCertificate(DerSpan cert, DerSpan* tbs_der,
                      DerSpan* signature_algorithm_der,
                      DerBitString* signature_value, CertIssueList* issues) {
  DerReader outer(cert);
  DerReader certificate;
  if (!outer.ReadSequence(&certificate)) {
    return Fail(issues, cert_issues::kFailedParsingCertificateSequence);
  }
  if (!ReadSequenceTlv(&certificate, tbs_der)) {
    return Fail(issues, cert_issues::kCouldNotReadTbsCertificateSequence);
  }
  if (!ReadSequenceTlv(&certificate, signature_algorithm_der)) {
    return Fail(issues, cert_issues::kCouldNotReadSignatureAlgorithmSequence);
  }
  if (!certificate.ReadBitString(signature_value)) {
    return Fail(issues, cert_issues::kCouldNotReadSignatureValueBitString);
  }
  // Leftovers within the outer SEQUENCE are looked for before leftovers behind it, so input with
  // both gets the inside issue.
  if (certificate.HasMore()) {
    return Fail(issues, cert_issues::kUnconsumedDataInsideCertificate);
  }
  if (outer.HasMore()) {
    return Fail(issues, cert_issues::kUnconsumedDataAfterCertificate);
  }
  return true;
}

// Returns false for an invalid or overlong number even when |warnings_only| is set; that flag
// changes the severity alone, and the caller decides whether false is fatal. Negative and zero
// values add a warning and do not fail.
bool CheckSerialNumber(DerSpan serial, bool warnings_only,
                       CertIssueList* issues) {
  // Stands in for a null |issues|, so the code below can add without testing the pointer.
  CertIssueList scratch;
  CertIssueList* out = issues ? issues : &scratch;
  const IssueSeverity severity =
      warnings_only ? IssueSeverity::kWarning : IssueSeverity::kHigh;
  bool negative = false;
  if (!IsValidDerInteger(serial, &negative)) {
    out->Add(severity, cert_issues::kSerialNotValidInteger, nullptr);
    return false;
  }
  if (negative) {
    out->AddWarning(cert_issues::kSerialNumberIsNegative);
  }
  // DER encodes zero as the single content byte 0x00.
  if (serial.length() == 1 && serial[0] == 0) {
    out->AddWarning(cert_issues::kSerialNumberIsZero);
  }
  // Counts content bytes, including a leading sign byte. A positive 20-byte number whose top bit
  // is set needs a 0x00 in front, so it has length 21 and fails here.
  if (serial.length() > 20) {
    out->Add(severity, cert_issues::kSerialNumberLengthOver20,
             OneCountParam("length", serial.length()));
    return false;
  }
  return true;
}

bool ReadTimeChoice(DerReader* reader, DerTime* time) {
  DerTag tag = 0;
  DerSpan contents;
  // Accepts whatever tag comes next, since the type is known only after reading it; an unlisted
  // tag fails at the end.
  if (!reader->ReadTagAndValue(&tag, &contents)) {
    return false;
  }
  if (tag == kDerUtcTime) {
    return ParseUtcTimeValue(contents, time);
  }
  if (tag == kDerGeneralizedTime) {
    return ParseGeneralizedTimeValue(contents, time);
  }
  return false;
}

bool ParseValidity(DerSpan validity, DerTime* not_before, DerTime* not_after) {
  DerReader outer(validity);
  DerReader reader;
  // The && chain fixes the order: notBefore is read first, and both readers must end up empty.
  return outer.ReadSequence(&reader) && ReadTimeChoice(&reader, not_before) &&
         ReadTimeChoice(&reader, not_after) && !reader.HasMore() &&
         !outer.HasMore();
}

bool ParseTbs(DerSpan tbs_der, const CertParseOptions& options, TbsFields* out,
              CertIssueList* issues) {
  DerReader outer(tbs_der);
  DerReader tbs;
  if (!outer.ReadSequence(&tbs)) {
    return Fail(issues, cert_issues::kFailedParsingTbsCertificateSequence);
  }

  DerSpan version_contents;
  bool has_version = false;
  // [0] is an explicit tag, so its contents are a complete INTEGER element that needs a reader of
  // its own.
  if (!tbs.ReadOptionalTag(ContextTagConstructed(0), &version_contents,
                           &has_version)) {
    return Fail(issues, cert_issues::kFailedReadingVersion);
  }
  // An omitted version means version 1; setting it here also clears a value left in a reused
  // |out|.
  out->version = CertVersion::kV1;
  if (has_version) {
    DerReader version_reader(version_contents);
    uint64_t version = 0;
    // The upper bound keeps the later cast within CertVersion: an encoded 2 becomes kV3, while 3
    // fails here.
    if (!version_reader.ReadUint64(&version) || version_reader.HasMore() ||
        version > 2) {
      return Fail(issues, cert_issues::kFailedParsingVersion);
    }
    // DER leaves out a field that equals its default, so a written 0 is an encoding error.
    if (version == 0) {
      return Fail(issues, cert_issues::kVersionExplicitlyV1);
    }
    out->version = static_cast<CertVersion>(version);
  }

  if (!tbs.ReadTag(kDerInteger, &out->serial_number)) {
    return Fail(issues, cert_issues::kFailedReadingSerialNumber);
  }
  // The check comes first in the condition so that it runs, and records its issues, even when
  // invalid numbers are allowed.
  if (!CheckSerialNumber(out->serial_number,
                         options.allow_invalid_serial_numbers, issues) &&
      !options.allow_invalid_serial_numbers) {
    return false;
  }

  if (!ReadSequenceTlv(&tbs, &out->signature_algorithm_der)) {
    return Fail(issues, cert_issues::kFailedReadingSignature);
  }
  if (!ReadSequenceTlv(&tbs, &out->issuer_der)) {
    return Fail(issues, cert_issues::kFailedReadingIssuer);
  }
  DerSpan validity;
  // Read raw first so that an unreadable element and a readable one with bad contents get
  // different issues.
  if (!tbs.ReadRawTlv(&validity)) {
    return Fail(issues, cert_issues::kFailedReadingValidity);
  }
  if (!ParseValidity(validity, &out->validity_not_before,
                     &out->validity_not_after)) {
    return Fail(issues, cert_issues::kFailedParsingValidity);
  }
  if (!ReadSequenceTlv(&tbs, &out->subject_der)) {
    return Fail(issues, cert_issues::kFailedReadingSubject);
  }
  if (!ReadSequenceTlv(&tbs, &out->spki_der)) {
    return Fail(issues, cert_issues::kFailedReadingSpki);
  }

  // The || stops at the first failure. Order matters: if [2] precedes [1], the first call finds
  // [1] absent, the second takes [2], and the stray [1] is later reported as unconsumed data.
  if (!ReadUniqueId(&tbs, 1, out->version,
                    {cert_issues::kFailedReadingIssuerUniqueId,
                     cert_issues::kFailedParsingIssuerUniqueId,
                     cert_issues::kIssuerUniqueIdNotExpected},
                    &out->has_issuer_unique_id, &out->issuer_unique_id,
                    issues) ||
      !ReadUniqueId(&tbs, 2, out->version,
                    {cert_issues::kFailedReadingSubjectUniqueId,
                     cert_issues::kFailedParsingSubjectUniqueId,
                     cert_issues::kSubjectUniqueIdNotExpected},
                    &out->has_subject_unique_id, &out->subject_unique_id,
                    issues)) {
    return false;
  }

  DerSpan extensions_wrapper;
  // [3] is explicit too: it wraps exactly one Extensions SEQUENCE, which is stored whole and not
  // parsed here.
  if (!tbs.ReadOptionalTag(ContextTagConstructed(3), &extensions_wrapper,
                           &out->has_extensions)) {
    return Fail(issues, cert_issues::kFailedReadingExtensions);
  }
  if (out->has_extensions) {
    DerReader wrapper(extensions_wrapper);
    if (!ReadSequenceTlv(&wrapper, &out->extensions_der) || wrapper.HasMore()) {
      return Fail(issues, cert_issues::kFailedReadingExtensions);
    }
    // Version 2 allows unique identifiers but not extensions, so this test is stricter than the
    // one in ReadUniqueId.
    if (out->version != CertVersion::kV3) {
      return Fail(issues, cert_issues::kUnexpectedExtensions);
    }
  } else {
    // Drops a span left from an earlier use of |out|.
    out->extensions_der = DerSpan();
  }

  // Also catches known fields that are repeated or out of order, since the optional reads skip
  // what does not match.
  if (tbs.HasMore()) {
    return Fail(issues, cert_issues::kUnconsumedDataInsideTbsCertificate);
  }
  // Data after the SEQUENCE fails without an issue.
  return !outer.HasMore();
}

bool SplitAndParseTbsLeniently(DerSpan cert, CertificateParts* parts) {
  CertParseOptions options;
  options.allow_invalid_serial_numbers = true;
  // The && makes sure tbs_der is filled before ParseTbs reads it. On failure |parts| may be partly
  // written.
  return SplitCertificate(cert, &parts->tbs_der,
                          &parts->signature_algorithm_der,
                          &parts->signature_value, nullptr) &&
         ParseTbs(parts->tbs_der, options, &parts->tbs, nullptr);
}

}  // namespace net
