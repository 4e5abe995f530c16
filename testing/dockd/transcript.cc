/*
 * Passes each added line to a stream, a listener and an in-memory list, each of which may be
 * absent or off, and searches that list for text.
 */
#include "testing/dockd/transcript.h"

#include "base/strings/string_number_conversions.h"

namespace ondrel::testing {

Transcript::Transcript(FILE* out) : out_(out) {}
Transcript::~Transcript() = default;

void Transcript::Add(const std::string& line) {
  if (out_) {
    fprintf(out_, "%s\n", line.c_str());
    fflush(out_);
  }
  if (listener_) listener_(line);
  if (keep_lines_) lines_.push_back(line);
}

bool Transcript::Contains(const std::string& fragment) const {
  for (const std::string& line : lines_) {
    if (line.find(fragment) != std::string::npos) return true;
  }
  return false;
}

std::string HexForTranscript(const std::string& bytes, size_t limit) {
  // With the default limit of 32, 33 bytes give 64 hex digits and then "...".
  if (bytes.size() <= limit) return base::HexEncode(bytes.data(), bytes.size());
  return base::HexEncode(bytes.data(), limit) + "...";
}

}  // namespace ondrel::testing
