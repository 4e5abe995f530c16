// Problems found while parsing and verifying certificates, recorded with a
// severity and optional parameters instead of being logged.

#ifndef NET_CERT_CERT_ISSUE_LIST_H_
#define NET_CERT_CERT_ISSUE_LIST_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/cert/der_span.h"

namespace net {

// An issue identifier is the address of one defined constant text (see
// cert_issue_ids.h); identifiers are compared by address, never by text.
using CertIssueId = const char*;

enum class IssueSeverity {
  kHigh = 0,
  kWarning = 1,
};

// Parameters attached to an issue, owned by it and independent of the
// certificate bytes they were taken from.
class CertIssueParams {
 public:
  virtual ~CertIssueParams() = default;
  virtual std::string DebugText() const = 0;
};

// One or two named DER values. |name2| may be null; then only the first
// pair is printed.
std::unique_ptr<CertIssueParams> OneDerParam(const char* name1, DerSpan der1);
std::unique_ptr<CertIssueParams> TwoDerParams(const char* name1, DerSpan der1,
                                              const char* name2, DerSpan der2);
// One or two named counts.
std::unique_ptr<CertIssueParams> OneCountParam(const char* name1,
                                               uint64_t value1);
std::unique_ptr<CertIssueParams> TwoCountParams(const char* name1,
                                                uint64_t value1,
                                                const char* name2,
                                                uint64_t value2);

struct CertIssue {
  CertIssue(IssueSeverity severity, CertIssueId identifier,
            std::unique_ptr<CertIssueParams> params);
  CertIssue(CertIssue&&);
  CertIssue& operator=(CertIssue&&);
  ~CertIssue();

  IssueSeverity severity;
  CertIssueId identifier;
  std::unique_ptr<CertIssueParams> params;
};

// The issues of one certificate, or of a whole path, in recording order.
class CertIssueList {
 public:
  CertIssueList();
  CertIssueList(CertIssueList&&);
  CertIssueList& operator=(CertIssueList&&);
  ~CertIssueList();

  void Add(IssueSeverity severity, CertIssueId identifier,
           std::unique_ptr<CertIssueParams> params);
  void AddError(CertIssueId identifier,
                std::unique_ptr<CertIssueParams> params = nullptr);
  void AddWarning(CertIssueId identifier,
                  std::unique_ptr<CertIssueParams> params = nullptr);

  bool ContainsIssue(CertIssueId identifier) const;
  bool ContainsSeverity(IssueSeverity severity) const;

  const std::vector<CertIssue>& issues() const { return issues_; }
  bool empty() const { return issues_.empty(); }

 private:
  std::vector<CertIssue> issues_;
};

// The issues of a candidate path: one list per certificate (index 0 is the
// target) and one for the path as a whole.
class PathIssueLists {
 public:
  PathIssueLists();
  PathIssueLists(PathIssueLists&&);
  PathIssueLists& operator=(PathIssueLists&&);
  ~PathIssueLists();

  // Grows the per-certificate lists to |index| + 1 when needed.
  CertIssueList& ForCert(size_t index);
  CertIssueList& ForPath() { return path_; }

  const std::vector<CertIssueList>& per_certificate() const {
    return per_certificate_;
  }
  const CertIssueList& path() const { return path_; }

  bool ContainsIssue(CertIssueId identifier) const;
  bool ContainsSeverity(IssueSeverity severity) const;
  bool ContainsHighSeverity() const;

 private:
  std::vector<CertIssueList> per_certificate_;
  CertIssueList path_;
};

}  // namespace net

#endif  // NET_CERT_CERT_ISSUE_LIST_H_
