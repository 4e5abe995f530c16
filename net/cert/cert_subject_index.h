// Certificates indexed by normalized subject. Entries with equal subjects
// keep their insertion order, which issuer lookup relies on.

#ifndef NET_CERT_CERT_SUBJECT_INDEX_H_
#define NET_CERT_CERT_SUBJECT_INDEX_H_

#include <string>
#include <unordered_map>
#include <vector>

namespace net {

template <typename Entry>
class CertSubjectIndex {
 public:
  CertSubjectIndex() { entries_.max_load_factor(1.0f); }

  void Add(const std::string& normalized_subject, Entry entry) {
    entries_[normalized_subject].push_back(std::move(entry));
  }

  // The entries under |normalized_subject| in insertion order.
  const std::vector<Entry>& Find(const std::string& normalized_subject) const {
    auto it = entries_.find(normalized_subject);
    return it == entries_.end() ? empty_ : it->second;
  }

 private:
  std::unordered_map<std::string, std::vector<Entry>> entries_;
  const std::vector<Entry> empty_;
};

}  // namespace net

#endif  // NET_CERT_CERT_SUBJECT_INDEX_H_
