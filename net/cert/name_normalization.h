// The normalized form of Names: the bytes that issuer chaining, issuer
// lookup and loop detection compare.

#ifndef NET_CERT_NAME_NORMALIZATION_H_
#define NET_CERT_NAME_NORMALIZATION_H_

#include <string>

#include "net/cert/cert_issue_list.h"
#include "net/cert/der_span.h"
#include "net/cert/distinguished_name.h"

namespace net {

// The character set a directory string must keep to after canonicalization.
enum class DirectoryCharset {
  kAny = 0,
  kPrintable = 1,
  kIa5 = 2,
};

// Drops leading and trailing spaces, folds runs of spaces into one and
// lower-cases ASCII letters, in place; then checks |charset|.
bool CanonicalizeDirectoryText(DirectoryCharset charset, std::string* text);

// The canonical text of one attribute value. |issues| may be null.
bool NormalizeAttributeValue(const RdnAttribute& attribute, std::string* text,
                             CertIssueList* issues);

// The normalized form of the contents of a Name SEQUENCE: its SETs
// rebuilt with every directory string value as a canonical UTF8String and
// their members sorted. |issues| may be null.
bool NormalizeNameValue(DerSpan name_value, std::string* normalized,
                        CertIssueList* issues);

}  // namespace net

#endif  // NET_CERT_NAME_NORMALIZATION_H_
