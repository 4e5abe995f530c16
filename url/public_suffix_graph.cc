/*
 * Finds the longest public-suffix rule at the end of a host by walking a byte graph of reversed
 * words. LookupLongestSuffix feeds the host from right to left into ReversedSuffixLookup and asks
 * for a result at each label boundary. The walker is either inside a run of characters or at a
 * list of child offsets, which ChildIterator decodes with bounds checks. Once a step fails, the
 * walker stays stuck.
 */
#include "url/public_suffix_graph.h"

namespace url {

extern const uint8_t kPublicSuffixGraph[];
extern const size_t kPublicSuffixGraphSize;

std::span<const uint8_t> PublicSuffixGraph() {
  return {kPublicSuffixGraph, kPublicSuffixGraphSize};
}

namespace {

// Characters start at 0x20, so one with its end bit set is at least 0xA0 and cannot be mistaken
// for a value.
bool IsValueByte(uint8_t b) { return b >= 0x80 && b <= 0x9F; }

// Iterates the child offsets of the list at |pos|.
class ChildIterator {
 public:
  ChildIterator(std::span<const uint8_t> graph, size_t pos)
      : graph_(graph), pos_(pos), child_(pos) {}

  // The next child's position; false at the end of the list or on a
  // malformed graph.
  bool Next(size_t* child) {
    if (done_ || pos_ >= graph_.size()) {
      return false;
    }
    const uint8_t b = graph_[pos_];
    size_t delta;
    size_t used;
    // Bits 0x60 choose the offset's width: 21 bits in three bytes, 13 in two, or 6 in one. For
    // example, 0x43 0x10 gives 0x310, or 784.
    if ((b & 0x60) == 0x60) {
      if (pos_ + 2 >= graph_.size()) {
        return false;
      }
      delta = (size_t{b & 0x1Fu} << 16) | (size_t{graph_[pos_ + 1]} << 8) |
              graph_[pos_ + 2];
      used = 3;
    } else if ((b & 0x60) == 0x40) {
      if (pos_ + 1 >= graph_.size()) {
        return false;
      }
      delta = (size_t{b & 0x1Fu} << 8) | graph_[pos_ + 1];
      used = 2;
    } else {
      delta = b & 0x3F;
      used = 1;
    }
    // Offsets add up: the first counts from the list's start, later ones from the previous child.
    child_ += delta;
    if (child_ >= graph_.size()) {
      return false;
    }
    // The high bit marks the last entry, which is still returned by this call.
    done_ = (b & 0x80) != 0;
    pos_ += used;
    *child = child_;
    return true;
  }

 private:
  std::span<const uint8_t> graph_;
  size_t pos_;
  size_t child_;
  bool done_ = false;
};

}  // namespace

ReversedSuffixLookup::ReversedSuffixLookup(std::span<const uint8_t> graph)
    : graph_(graph), stuck_(graph.empty()) {}

bool ReversedSuffixLookup::Advance(char ch) {
  const uint8_t c = static_cast<uint8_t>(ch);
  if (stuck_ || c < 0x20 || c >= 0x80) {
    stuck_ = true;
    return false;
  }
  if (in_label_) {
    if (pos_ >= graph_.size()) {
      stuck_ = true;
      return false;
    }
    const uint8_t b = graph_[pos_];
    if (b == c) {
      ++pos_;
      return true;
    }
    // The high bit ends the run of characters, so a child list follows.
    if (b == (c | 0x80)) {
      ++pos_;
      in_label_ = false;
      return true;
    }
    stuck_ = true;
    return false;
  }
  ChildIterator children(graph_, pos_);
  size_t child;
  while (children.Next(&child)) {
    const uint8_t b = graph_[child];
    if (IsValueByte(b)) {
      continue;
    }
    if ((b & 0x7F) == c) {
      pos_ = child + 1;
      in_label_ = (b & 0x80) == 0;
      return true;
    }
  }
  stuck_ = true;
  return false;
}

int ReversedSuffixLookup::Result() const {
  if (stuck_ || pos_ >= graph_.size()) {
    return -1;
  }
  if (in_label_) {
    const uint8_t b = graph_[pos_];
    return IsValueByte(b) ? (b & 0x1F) : -1;
  }
  ChildIterator children(graph_, pos_);
  size_t child;
  while (children.Next(&child)) {
    if (IsValueByte(graph_[child])) {
      return graph_[child] & 0x1F;
    }
  }
  return -1;
}

int LookupLongestSuffix(std::span<const uint8_t> graph, std::string_view host,
                        bool include_private, size_t* suffix_length) {
  ReversedSuffixLookup lookup(graph);
  int found = -1;
  for (size_t i = host.size(); i > 0; --i) {
    if (!lookup.Advance(host[i - 1])) {
      break;
    }
    // Testing for index 0 first keeps host[i - 2] in range. In "a.co.uk", results are asked for at
    // "uk", "co.uk" and the whole host.
    if (i - 1 != 0 && host[i - 2] != '.') {
      continue;
    }
    const int flags = lookup.Result();
    if (flags < 0 || (!include_private && (flags & kSuffixPrivate))) {
      continue;
    }
    // Later matches are longer, so overwriting keeps the longest; without a match, the caller's
    // length is untouched.
    found = flags;
    *suffix_length = host.size() - (i - 1);
  }
  return found;
}

}  // namespace url
