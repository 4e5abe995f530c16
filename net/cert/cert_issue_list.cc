/*
 * Stores issues as a severity, an identifier and optional owned parameters, and answers whether an
 * identifier or severity was recorded. The factory functions return one of two parameter classes
 * behind the CertIssueParams interface; that pointer is moved through AddError or AddWarning into
 * Add, which appends it to a list. PathIssueLists keeps one list per certificate and one for the
 * path, and its queries search them all, so a caller need not know where an issue was filed.
 */
#include "net/cert/cert_issue_list.h"

#include <algorithm>
#include <utility>

#include "base/strings/string_number_conversions.h"

namespace net {
namespace {

// Copies the DER bytes into strings, so the spans passed in need only be valid during
// construction. The names are kept as bare pointers and must outlive the object, as string
// literals do.
class DerIssueParams : public CertIssueParams {
 public:
  DerIssueParams(const char* name1, DerSpan der1, const char* name2,
                 DerSpan der2)
      : name1_(name1),
        der1_(der1.AsString()),
        name2_(name2),
        der2_(der2.AsString()) {}

  std::string DebugText() const override {
    std::string text = std::string(name1_) + ": " + base::HexEncode(der1_);
    // The null name, not an empty value, suppresses the second pair: a named empty |der2_| still
    // prints its name, a colon and a space.
    if (name2_) {
      text += "\n" + std::string(name2_) + ": " + base::HexEncode(der2_);
    }
    return text;
  }

 private:
  const char* name1_;
  std::string der1_;
  const char* name2_;
  std::string der2_;
};

// Counterpart for integers. It follows the same name rule, so the name pointers must stay valid
// for as long as the object does.
class CountIssueParams : public CertIssueParams {
 public:
  CountIssueParams(const char* name1, uint64_t value1, const char* name2,
                   uint64_t value2)
      : name1_(name1), value1_(value1), name2_(name2), value2_(value2) {}

  std::string DebugText() const override {
    std::string text =
        std::string(name1_) + ": " + base::NumberToString(value1_);
    // Zero is a printable count, so absence is told by the null name; the 0 that OneCountParam
    // passes as a filler is never shown.
    if (name2_) {
      text += "\n" + std::string(name2_) + ": " + base::NumberToString(value2_);
    }
    return text;
  }

 private:
  const char* name1_;
  uint64_t value1_;
  const char* name2_;
  uint64_t value2_;
};

}  // namespace

std::unique_ptr<CertIssueParams> OneDerParam(const char* name1, DerSpan der1) {
  return std::make_unique<DerIssueParams>(name1, der1, nullptr, DerSpan());
}

std::unique_ptr<CertIssueParams> TwoDerParams(const char* name1, DerSpan der1,
                                              const char* name2, DerSpan der2) {
  return std::make_unique<DerIssueParams>(name1, der1, name2, der2);
}

std::unique_ptr<CertIssueParams> OneCountParam(const char* name1,
                                               uint64_t value1) {
  return std::make_unique<CountIssueParams>(name1, value1, nullptr, 0);
}

std::unique_ptr<CertIssueParams> TwoCountParams(const char* name1,
                                                uint64_t value1,
                                                const char* name2,
                                                uint64_t value2) {
  return std::make_unique<CountIssueParams>(name1, value1, name2, value2);
}

CertIssue::CertIssue(IssueSeverity severity, CertIssueId identifier,
                     std::unique_ptr<CertIssueParams> params)
    : severity(severity), identifier(identifier), params(std::move(params)) {}
CertIssue::CertIssue(CertIssue&&) = default;
CertIssue& CertIssue::operator=(CertIssue&&) = default;
CertIssue::~CertIssue() = default;

CertIssueList::CertIssueList() = default;
CertIssueList::CertIssueList(CertIssueList&&) = default;
CertIssueList& CertIssueList::operator=(CertIssueList&&) = default;
CertIssueList::~CertIssueList() = default;

void CertIssueList::Add(IssueSeverity severity, CertIssueId identifier,
                        std::unique_ptr<CertIssueParams> params) {
  // Appending at the end keeps recording order, which readers of issues() see.
  issues_.emplace_back(severity, identifier, std::move(params));
}

void CertIssueList::AddError(CertIssueId identifier,
                             std::unique_ptr<CertIssueParams> params) {
  Add(IssueSeverity::kHigh, identifier, std::move(params));
}

void CertIssueList::AddWarning(CertIssueId identifier,
                               std::unique_ptr<CertIssueParams> params) {
  Add(IssueSeverity::kWarning, identifier, std::move(params));
}

// Compares addresses in a linear scan; an equal text stored elsewhere does not match.
bool CertIssueList::ContainsIssue(CertIssueId identifier) const {
  return std::any_of(issues_.begin(), issues_.end(),
                     [identifier](const CertIssue& issue) {
                       return issue.identifier == identifier;
                     });
}

bool CertIssueList::ContainsSeverity(IssueSeverity severity) const {
  return std::any_of(issues_.begin(), issues_.end(),
                     [severity](const CertIssue& issue) {
                       return issue.severity == severity;
                     });
}

PathIssueLists::PathIssueLists() = default;
PathIssueLists::PathIssueLists(PathIssueLists&&) = default;
PathIssueLists& PathIssueLists::operator=(PathIssueLists&&) = default;
PathIssueLists::~PathIssueLists() = default;

// Creates missing lists, so the call itself changes per_certificate().size(). A later call with a
// larger index can reallocate the vector, so a returned reference should not be held across calls.
CertIssueList& PathIssueLists::ForCert(size_t index) {
  if (per_certificate_.size() <= index) {
    // Index 3 on an empty vector gives size 4, with lists 0 to 2 left empty. Existing lists are
    // kept, and a smaller index never shrinks the vector.
    per_certificate_.resize(index + 1);
  }
  return per_certificate_[index];
}

bool PathIssueLists::ContainsIssue(CertIssueId identifier) const {
  for (const CertIssueList& list : per_certificate_) {
    if (list.ContainsIssue(identifier)) {
      return true;
    }
  }
  // Reached only when no certificate list matched, so the path-wide list decides the answer.
  return path_.ContainsIssue(identifier);
}

bool PathIssueLists::ContainsSeverity(IssueSeverity severity) const {
  for (const CertIssueList& list : per_certificate_) {
    if (list.ContainsSeverity(severity)) {
      return true;
    }
  }
  return path_.ContainsSeverity(severity);
}

// ChainCandidate::IsValid() rests on this: one high-severity issue in any list makes the path
// invalid, while warnings do not.
bool PathIssueLists::ContainsHighSeverity() const {
  return ContainsSeverity(IssueSeverity::kHigh);
}

}  // namespace net
