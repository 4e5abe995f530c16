// Transcript: a readable record of everything a stand-in dockd and tablet
// see, one line per frame or message, kept in memory and optionally
// written to a stream as it happens.

#ifndef TESTING_DOCKD_TRANSCRIPT_H_
#define TESTING_DOCKD_TRANSCRIPT_H_

#include <cstdio>
#include <functional>
#include <utility>
#include <string>
#include <vector>

namespace ondrel::testing {

class Transcript {
 public:
  // |out| (not owned, may be null) receives each line as it is added.
  explicit Transcript(FILE* out = nullptr);
  Transcript(const Transcript&) = delete;
  Transcript& operator=(const Transcript&) = delete;
  ~Transcript();

  void Add(const std::string& line);
  const std::vector<std::string>& lines() const { return lines_; }
  // Keeping lines in memory can be turned off for long runs.
  void set_keep_lines(bool keep) { keep_lines_ = keep; }
  // Also hands each line to |listener| (a readable summary elsewhere).
  void set_listener(std::function<void(const std::string&)> listener) {
    listener_ = std::move(listener);
  }
  bool Contains(const std::string& fragment) const;

 private:
  FILE* out_;
  bool keep_lines_ = true;
  std::function<void(const std::string&)> listener_;
  std::vector<std::string> lines_;
};

// Printable form of bytes: hex, cut after |limit| bytes.
std::string HexForTranscript(const std::string& bytes, size_t limit = 32);

}  // namespace ondrel::testing

#endif  // TESTING_DOCKD_TRANSCRIPT_H_
