// The identifiers of certificate issues. Each is one defined constant text;
// issues refer to it by address, so code compares identifiers, not texts.

#ifndef NET_CERT_CERT_ISSUE_IDS_H_
#define NET_CERT_CERT_ISSUE_IDS_H_

namespace net::cert_issues {

// Certificate and extension parsing.
extern const char kFailedParsingCertificateSequence[];
// The arrays are declared without a size, so sizeof does not compile on them in files that include
// just this header. Use them as addresses, and do not compare them with string literals.
extern const char kCouldNotReadTbsCertificateSequence[];
extern const char kCouldNotReadSignatureAlgorithmSequence[];
extern const char kCouldNotReadSignatureValueBitString[];
extern const char kUnconsumedDataInsideCertificate[];
extern const char kUnconsumedDataAfterCertificate[];
// From here to kUnconsumedDataInsideTbsCertificate the order follows the steps of ParseTbs, so an
// identifier shows how far parsing got: kFailedReadingSubject, for example, means the validity was
// already accepted.
extern const char kFailedParsingTbsCertificateSequence[];
// In this group "Reading" mostly means that the element could not be taken from its parent, and
// "Parsing" that its contents were wrong.
extern const char kFailedReadingVersion[];
extern const char kFailedParsingVersion[];
extern const char kVersionExplicitlyV1[];
extern const char kFailedReadingSerialNumber[];
// Finding this in a list does not prove that ParseTbs failed: with allow_invalid_serial_numbers
// set it is recorded as a warning and parsing goes on. The same holds for
// kSerialNumberLengthOver20.
extern const char kSerialNotValidInteger[];
extern const char kSerialNumberIsNegative[];
extern const char kSerialNumberIsZero[];
extern const char kSerialNumberLengthOver20[];
extern const char kFailedReadingSignature[];
extern const char kFailedReadingIssuer[];
extern const char kFailedReadingValidity[];
extern const char kFailedParsingValidity[];
extern const char kFailedReadingSubject[];
extern const char kFailedReadingSpki[];
// ReadUniqueId receives this and the next two as one UniqueIdIssues value, filled by position.
// Swapping them in that initializer would still compile, because they share a type.
extern const char kFailedReadingIssuerUniqueId[];
extern const char kFailedParsingIssuerUniqueId[];
extern const char kIssuerUniqueIdNotExpected[];
extern const char kFailedReadingSubjectUniqueId[];
extern const char kFailedParsingSubjectUniqueId[];
extern const char kSubjectUniqueIdNotExpected[];
extern const char kFailedReadingExtensions[];
extern const char kUnexpectedExtensions[];
// Fields of ParseTbs that are misplaced or repeated end up here, not under an identifier of their
// own.
extern const char kUnconsumedDataInsideTbsCertificate[];
extern const char kPoliciesEmptySequence[];
// A repeated policy is an error, so the sorted list from ParseCertPoliciesValue does not hide
// duplicates by merging them.
extern const char kPoliciesDuplicateOid[];
extern const char kPolicyInformationTrailingData[];
extern const char kPolicyQualifiersEmptySequence[];
extern const char kUnknownPolicyQualifierOid[];
extern const char kPolicyQualifierInfoMissingQualifier[];
extern const char kPolicyQualifierInfoTrailingData[];
extern const char kFailedParsingPolicyQualifiers[];
// Names the certificate as a whole; kFailedParsingCertificateSequence is the narrower one, for the
// outer SEQUENCE that SplitCertificate opens.
extern const char kFailedParsingCertificate[];
extern const char kFailedParsingTbsCertificate[];
extern const char kFailedParsingSignatureAlgorithm[];
extern const char kFailedReadingIssuerOrSubject[];
extern const char kFailedNormalizingSubject[];
extern const char kFailedNormalizingIssuer[];
extern const char kFailedParsingExtensions[];
// This and the identifiers for the other extensions name the extension that failed, not the reason
// within it.
extern const char kFailedParsingBasicConstraints[];
extern const char kFailedParsingKeyUsage[];
extern const char kFailedParsingExtendedKeyUsage[];
extern const char kFailedParsingSubjectAltName[];
extern const char kSubjectAltNameNotCritical[];
extern const char kFailedParsingNameConstraints[];
extern const char kFailedParsingAia[];
extern const char kFailedParsingPolicies[];
extern const char kFailedParsingPolicyConstraints[];
extern const char kFailedParsingPolicyMappings[];
extern const char kFailedParsingInhibitAnyPolicy[];
extern const char kFailedParsingSubjectKeyIdentifier[];
extern const char kFailedParsingAuthorityKeyIdentifier[];

// Names.
extern const char kFailedConvertingAttributeValue[];
// Normalizing brings equivalent spellings of a name to one form, so that names can be compared.
extern const char kFailedNormalizingString[];

// General names and name constraints.
extern const char kFailedReadingGeneralNames[];
extern const char kGeneralNamesTrailingData[];
// Distinct from an unreadable list: the SEQUENCE is there but holds no names, which the format
// forbids.
extern const char kGeneralNamesEmpty[];
extern const char kFailedReadingGeneralName[];
extern const char kFailedParsingGeneralName[];
extern const char kRfc822NameNotAscii[];
extern const char kDnsNameNotAscii[];
extern const char kUriNotAscii[];
extern const char kFailedParsingIp[];
extern const char kUnknownGeneralNameType[];
extern const char kNotPermittedByNameConstraints[];
extern const char kTooManyNameConstraintChecks[];

// Signature algorithms.
extern const char kUnknownSignatureAlgorithm[];

// Path building policy.
extern const char kRsaModulusTooSmall[];
extern const char kUnsupportedEcCurve[];

// Chain verification.
extern const char kChainIsEmpty[];
extern const char kChainIsLength1[];
extern const char kDistrustedByTrustStore[];
extern const char kCertIsNotTrustAnchor[];
// SplitCertificate and ParseTbs store the two algorithm encodings separately and do not compare
// them, so a successful parse says nothing about this issue or the next.
extern const char kSignatureAlgorithmsDifferentEncoding[];
extern const char kSignatureAlgorithmMismatch[];
extern const char kUnacceptableSignatureAlgorithm[];
extern const char kVerifySignedDataFailed[];
extern const char kValidityFailedNotBefore[];
extern const char kValidityFailedNotAfter[];
// Links neighbours in a chain: the issuer name of one certificate has to match the subject of the
// one that issued it.
extern const char kSubjectDoesNotMatchIssuer[];
extern const char kNoValidPolicy[];
extern const char kPolicyMappingAnyPolicy[];
extern const char kMissingBasicConstraints[];
extern const char kBasicConstraintsIndicatesNotCa[];
extern const char kMaxPathLengthViolated[];
extern const char kKeyCertSignBitNotSet[];
extern const char kUnconsumedCriticalExtension[];
// About the last certificate's own claims: it has some marks of a CA but not all of them.
extern const char kTargetCertShouldNotBeCa[];
extern const char kEkuLacksServerAuth[];
// Kept apart from kEkuLacksServerAuth so that callers can tell certificates with the older
// Netscape usage from those with no server usage at all.
extern const char kEkuLacksServerAuthButHasGatedCrypto[];
extern const char kEkuLacksClientAuth[];
// Concerns a key that cannot be decoded, while the next identifier is for one that is rejected as
// unacceptable.
extern const char kFailedParsingSpki[];
extern const char kUnacceptablePublicKey[];

}  // namespace net::cert_issues

#endif  // NET_CERT_CERT_ISSUE_IDS_H_
