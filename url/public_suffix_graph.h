// Lookups in the built-in public-suffix word graph.

#ifndef URL_PUBLIC_SUFFIX_GRAPH_H_
#define URL_PUBLIC_SUFFIX_GRAPH_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace url {

// Flags of a public-suffix rule.
inline constexpr int kSuffixException = 1;
inline constexpr int kSuffixWildcard = 2;
inline constexpr int kSuffixPrivate = 4;

// The table generated from the system's public suffix list.
std::span<const uint8_t> PublicSuffixGraph();

// Walks a graph of reversed words one byte at a time.
class ReversedSuffixLookup {
 public:
  explicit ReversedSuffixLookup(std::span<const uint8_t> graph);

  // Follows |c|; false (and stuck from then on) when no word continues so.
  bool Advance(char c);
  // The flags of the word that ends here, or -1.
  int Result() const;

 private:
  std::span<const uint8_t> graph_;
  size_t pos_ = 0;
  bool in_label_ = false;
  bool stuck_ = false;
};

// The longest rule that is a suffix of |host| at a label boundary (the
// whole host counts). Returns the rule's flags and length, or -1. Private
// rules count only when |include_private|.
int LookupLongestSuffix(std::span<const uint8_t> graph, std::string_view host,
                        bool include_private, size_t* suffix_length);

}  // namespace url

#endif  // URL_PUBLIC_SUFFIX_GRAPH_H_
