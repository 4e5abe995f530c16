/*
 * Finds a build-type word inside a version string, either to cut the string after it or to name
 * it, and applies both to the built-in version.
 */
#include "crash/linux/crash_build_info.h"

namespace ondrel {
namespace {

// The order is the priority: the whole text is searched for "eng" before "user" is tried.
constexpr const char* kBuildTypes[] = {"eng", "user"};

}  // namespace

std::string VersionUpToBuildType(const std::string& text) {
  for (const char* token : kBuildTypes) {
    const size_t at = text.find(token);
    // In "1.2-eng.5" the token starts at 4 and is 3 long, so the first 7 characters, "1.2-eng",
    // are kept.
    if (at != std::string::npos)
      return text.substr(0, at + std::char_traits<char>::length(token));
  }
  return text;
}

std::string BuildTypeOf(const std::string& text) {
  for (const char* token : kBuildTypes) {
    if (text.find(token) != std::string::npos) return token;
  }
  return "user";
}

std::string GetVersionForCrash() {
  return VersionUpToBuildType(kCrashBuildVersion);
}

std::string GetBuildTypeForCrash() { return BuildTypeOf(kCrashBuildVersion); }

}  // namespace ondrel
