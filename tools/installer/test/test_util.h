// Small helpers for the installer's tests.

#ifndef TOOLS_INSTALLER_TEST_TEST_UTIL_H_
#define TOOLS_INSTALLER_TEST_TEST_UTIL_H_

#include <string>

namespace installer {

// A fresh directory, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir();

  const std::string& path() const { return path_; }
  std::string Path(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

bool WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
bool PathExists(const std::string& path);  // Without following a link.

// Collects what the installer writes to standard output and error.
class CapturedOutput {
 public:
  CapturedOutput();
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;
  ~CapturedOutput();

  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }
  void Clear() {
    out_.clear();
    err_.clear();
  }

 private:
  std::string out_;
  std::string err_;
};

}  // namespace installer

#endif  // TOOLS_INSTALLER_TEST_TEST_UTIL_H_
