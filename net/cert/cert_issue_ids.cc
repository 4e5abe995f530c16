/*
 * Defines the constant texts that identify certificate problems, from parsing a single certificate
 * to verifying a chain. An issue is recognized by the address of its array, so rewording a text
 * changes what people read but not how code compares, and copying a text elsewhere does not
 * produce the same identifier. The include is needed for more than consistency: a const array at
 * namespace scope has internal linkage unless an extern declaration is seen first, and without it
 * other files would fail to link.
 */
#include "net/cert/cert_issue_ids.h"

namespace net::cert_issues {

// Certificate and extension parsing.
const char kFailedParsingCertificateSequence[] =
    "Failed parsing Certificate SEQUENCE";
// Used when the first element is unreadable and also when it is readable but not exactly a
// SEQUENCE.
const char kCouldNotReadTbsCertificateSequence[] =
    "Couldn't read tbsCertificate as SEQUENCE";
const char kCouldNotReadSignatureAlgorithmSequence[] =
    "Couldn't read Certificate.signatureAlgorithm as SEQUENCE";
const char kCouldNotReadSignatureValueBitString[] =
    "Couldn't read Certificate.signatureValue as BIT STRING";
// Extra bytes behind signatureValue that the outer length still covers.
const char kUnconsumedDataInsideCertificate[] =
    "Unconsumed data inside Certificate SEQUENCE";
// Extra bytes beyond the length that the outer SEQUENCE declares.
const char kUnconsumedDataAfterCertificate[] =
    "Unconsumed data after Certificate SEQUENCE";
const char kFailedParsingTbsCertificateSequence[] =
    "Failed parsing TBSCertificate SEQUENCE";
const char kFailedReadingVersion[] = "Failed reading version";
// Covers a bad INTEGER, data after it inside the [0] wrapper, and a value above 2.
const char kFailedParsingVersion[] = "Failed parsing version";
// Separate from a parsing failure because the value 0 is readable; what is wrong is that a default
// was written out.
const char kVersionExplicitlyV1[] = "Version explicitly V1 (should be omitted)";
const char kFailedReadingSerialNumber[] = "Failed reading serialNumber";
const char kSerialNotValidInteger[] = "Serial number is not a valid INTEGER";
// CheckSerialNumber adds this and the zero issue as warnings in either mode, so neither one makes
// it fail.
const char kSerialNumberIsNegative[] = "Serial number is negative";
const char kSerialNumberIsZero[] = "Serial number is zero";
// Reported with a "length" parameter holding the actual byte count, so the limit in this text must
// match the one in CheckSerialNumber.
const char kSerialNumberLengthOver20[] =
    "Serial number is longer than 20 octets";
const char kFailedReadingSignature[] = "Failed reading signature";
const char kFailedReadingIssuer[] = "Failed reading issuer";
const char kFailedReadingValidity[] = "Failed reading validity";
// Also the result when the validity element is readable but is not a SEQUENCE, since its type is
// not checked while reading.
const char kFailedParsingValidity[] = "Failed parsing validity";
const char kFailedReadingSubject[] = "Failed reading subject";
const char kFailedReadingSpki[] = "Failed reading subjectPublicKeyInfo";
const char kFailedReadingIssuerUniqueId[] = "Failed reading issuerUniqueId";
const char kFailedParsingIssuerUniqueId[] = "Failed parsing issuerUniqueId";
// The text names both versions because the test rejects version 1 alone.
const char kIssuerUniqueIdNotExpected[] =
    "Unexpected issuerUniqueId (must be V2 or V3 certificate)";
const char kFailedReadingSubjectUniqueId[] = "Failed reading subjectUniqueId";
const char kFailedParsingSubjectUniqueId[] = "Failed parsing subjectUniqueId";
const char kSubjectUniqueIdNotExpected[] =
    "Unexpected subjectUniqueId (must be V2 or V3 certificate)";
// Shared by three failures in ParseTbs: an unreadable [3] tag, wrapper contents that are not a
// SEQUENCE, and data after that SEQUENCE inside the wrapper.
const char kFailedReadingExtensions[] = "Failed reading extensions SEQUENCE";
// Reported for version 1 and version 2, once the wrapper has proved to be well formed.
const char kUnexpectedExtensions[] =
    "Unexpected extensions (must be V3 certificate)";
const char kUnconsumedDataInsideTbsCertificate[] =
    "Unconsumed data inside TBSCertificate";
const char kPoliciesEmptySequence[] = "Policies is an empty SEQUENCE";
const char kPoliciesDuplicateOid[] = "Policies contains duplicate OIDs";
const char kPolicyInformationTrailingData[] =
    "PolicyInformation has trailing data";
const char kPolicyQualifiersEmptySequence[] =
    "The policy qualifiers SEQUENCE is empty";
// ParseCertPoliciesValue restricts qualifiers to these two kinds when its flag asks for it, and
// under anyPolicy whatever the flag says.
const char kUnknownPolicyQualifierOid[] =
    "Unknown policy qualifier OID (not CPS or User Notice)";
const char kPolicyQualifierInfoMissingQualifier[] =
    "PolicyQualifierInfo is missing qualifier";
const char kPolicyQualifierInfoTrailingData[] =
    "PolicyQualifierInfo has trailing data";
const char kFailedParsingPolicyQualifiers[] =
    "Failed parsing policy qualifiers";
const char kFailedParsingCertificate[] = "Failed parsing Certificate";
const char kFailedParsingTbsCertificate[] = "Failed parsing TBSCertificate";
const char kFailedParsingSignatureAlgorithm[] =
    "Failed parsing SignatureAlgorithm";
const char kFailedReadingIssuerOrSubject[] = "Failed reading issuer or subject";
const char kFailedNormalizingSubject[] = "Failed normalizing subject";
const char kFailedNormalizingIssuer[] = "Failed normalizing issuer";
const char kFailedParsingExtensions[] = "Failed parsing extensions";
const char kFailedParsingBasicConstraints[] =
    "Failed parsing basic constraints";
// An empty or all-zero BIT STRING counts as a failure in ParseKeyUsageValue, not as a certificate
// without permitted uses.
const char kFailedParsingKeyUsage[] = "Failed parsing key usage";
const char kFailedParsingExtendedKeyUsage[] =
    "Failed parsing extended key usage";
const char kFailedParsingSubjectAltName[] = "Failed parsing subjectAltName";
// With an empty subject the alternative name is the only identity, so a verifier that does not
// understand the extension must not be able to skip it.
const char kSubjectAltNameNotCritical[] =
    "Empty subject and subjectAltName is not critical";
const char kFailedParsingNameConstraints[] = "Failed parsing name constraints";
const char kFailedParsingAia[] = "Failed parsing authority info access";
const char kFailedParsingPolicies[] = "Failed parsing certificate policies";
const char kFailedParsingPolicyConstraints[] =
    "Failed parsing policy constraints";
const char kFailedParsingPolicyMappings[] = "Failed parsing policy mappings";
const char kFailedParsingInhibitAnyPolicy[] =
    "Failed parsing inhibit any policy";
const char kFailedParsingSubjectKeyIdentifier[] =
    "Failed parsing subject key identifier";
const char kFailedParsingAuthorityKeyIdentifier[] =
    "Failed parsing authority key identifier";

// Names.
const char kFailedConvertingAttributeValue[] =
    "Failed converting AttributeValue to string";
const char kFailedNormalizingString[] = "Failed normalizing string";

// General names and name constraints.
const char kFailedReadingGeneralNames[] =
    "Failed reading GeneralNames SEQUENCE";
const char kGeneralNamesTrailingData[] =
    "GeneralNames contains trailing data after the sequence";
const char kGeneralNamesEmpty[] = "GeneralNames is a sequence of 0 elements";
const char kFailedReadingGeneralName[] = "Failed reading GeneralName TLV";
const char kFailedParsingGeneralName[] = "Failed parsing GeneralName";
// The three name forms here are IA5String values, which hold 7-bit characters; an
// internationalized domain has to appear in its ASCII "xn--" form.
const char kRfc822NameNotAscii[] = "rfc822Name is not ASCII";
const char kDnsNameNotAscii[] = "dNSName is not ASCII";
const char kUriNotAscii[] = "uniformResourceIdentifier is not ASCII";
// iPAddress holds raw bytes, not text: 4 for IPv4 or 16 for IPv6, and twice that in a name
// constraint, where a mask follows the address.
const char kFailedParsingIp[] = "Failed parsing iPAddress";
const char kUnknownGeneralNameType[] = "Unknown GeneralName type";
const char kNotPermittedByNameConstraints[] =
    "Not permitted by name constraints";
// Bounds the work, which grows as names times constraints: 1,000 names against 1,000 constraints
// would take 1,000,000 comparisons.
const char kTooManyNameConstraintChecks[] = "Too many name constraints checks";

// Signature algorithms.
const char kUnknownSignatureAlgorithm[] = "Unknown AlgorithmIdentifier OID";

// Path building policy.
const char kRsaModulusTooSmall[] = "RSA modulus too small";
const char kUnsupportedEcCurve[] =
    "Only P-256, P-384, P-521 are supported for ECDSA";

// Chain verification.
const char kChainIsEmpty[] = "Chain is empty";
const char kChainIsLength1[] = "Cannot verify a chain of length 1";
const char kDistrustedByTrustStore[] = "Distrusted by trust store";
const char kCertIsNotTrustAnchor[] = "Certificate is not a trust anchor";
// Concerns bytes, not meaning. An RSA algorithm with NULL parameters and the same one with the
// parameters left out differ in encoding while naming one algorithm.
const char kSignatureAlgorithmsDifferentEncoding[] =
    "Certificate.signatureAlgorithm is encoded differently than "
    "TBSCertificate.signature";
// The stronger finding: the two fields name different algorithms, not just different spellings of
// one.
const char kSignatureAlgorithmMismatch[] =
    "Certificate.signatureAlgorithm != TBSCertificate.signature";
const char kUnacceptableSignatureAlgorithm[] =
    "Unacceptable signature algorithm";
const char kVerifySignedDataFailed[] = "VerifySignedData failed";
// A time equal to notBefore or notAfter matches neither this text nor the next, as the validity
// period includes both ends.
const char kValidityFailedNotBefore[] = "Time is before notBefore";
const char kValidityFailedNotAfter[] = "Time is after notAfter";
const char kSubjectDoesNotMatchIssuer[] = "subject does not match issuer";
const char kNoValidPolicy[] = "No valid policy";
const char kPolicyMappingAnyPolicy[] = "PolicyMappings must not map anyPolicy";
const char kMissingBasicConstraints[] = "Does not have Basic Constraints";
// Here the extension is present with its CA flag false; the preceding identifier is for a
// certificate that lacks the extension.
const char kBasicConstraintsIndicatesNotCa[] =
    "Basic Constraints indicates not a CA";
// A path length of 0 lets a CA issue end-entity certificates but no further intermediate CA
// beneath it.
const char kMaxPathLengthViolated[] = "max_path_length reached";
// keyCertSign is bit 5 counted from the most significant bit, so mask 0x04 in the first byte of
// the BIT STRING.
const char kKeyCertSignBitNotSet[] = "keyCertSign bit is not set";
// A critical extension that nobody processed has to stop verification; a non-critical one may be
// ignored.
const char kUnconsumedCriticalExtension[] = "Unconsumed critical extension";
const char kTargetCertShouldNotBeCa[] =
    "Target certificate looks like a CA but does not set all CA properties";
const char kEkuLacksServerAuth[] =
    "The extended key usage does not include server auth";
const char kEkuLacksServerAuthButHasGatedCrypto[] =
    "The extended key usage does not include server auth but instead "
    "includes Netscape Server Gated Crypto";
const char kEkuLacksClientAuth[] =
    "The extended key usage does not include client auth";
// ParseTbs checks merely that this field is a SEQUENCE, so a malformed key inside it can pass
// there and surface later.
const char kFailedParsingSpki[] = "Couldn't parse SubjectPublicKeyInfo";
const char kUnacceptablePublicKey[] = "Unacceptable public key";

}  // namespace net::cert_issues
