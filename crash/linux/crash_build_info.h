// The software version that crash and feedback uploads report.

#ifndef CRASH_LINUX_CRASH_BUILD_INFO_H_
#define CRASH_LINUX_CRASH_BUILD_INFO_H_

#include <string>

namespace ondrel {

inline constexpr char kCrashReleaseVersion[] = "3.72";
inline constexpr char kCrashBuildNumber[] = "386727";
// Release version "." build number.
inline constexpr char kCrashBuildVersion[] = "3.72.386727";

// |text| up to and including the first build-type token found ("eng" is
// looked for before "user"); |text| itself when it holds neither.
std::string VersionUpToBuildType(const std::string& text);
// The first of "eng", "user" that |text| holds; "user" when neither.
std::string BuildTypeOf(const std::string& text);

std::string GetVersionForCrash();
std::string GetBuildTypeForCrash();

}  // namespace ondrel

#endif  // CRASH_LINUX_CRASH_BUILD_INFO_H_
