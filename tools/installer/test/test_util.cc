/*
 * Gives tests a scratch directory, whole-file reading and writing, and capture of installer
 * output, with the directory and the capture tied to object lifetime.
 */
#include "tools/installer/test/test_util.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tools/installer/installer_log.h"

namespace installer {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "installer_test.XXXXXX")
          .string();
  // mkdtemp fills in the X characters in place, so it needs the writable pattern.
  path_ = mkdtemp(pattern.data());
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

bool WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  return static_cast<bool>(out);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in),
                     std::istreambuf_iterator<char>());
}

// lstat makes a dangling link count as existing.
bool PathExists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

CapturedOutput::CapturedOutput() { CaptureOutputForTesting(&out_, &err_); }

CapturedOutput::~CapturedOutput() { CaptureOutputForTesting(nullptr, nullptr); }

}  // namespace installer
