// The installer's log lines and console messages.
//
// Log lines are "<Level>: <Function>(): <message>"; "Error" and "Info" go
// to standard error, "Verbose" to standard output and only while the
// verbose flag is set. Messages carry their own trailing newline. The zip
// reader's messages ("minzip: ...") go to standard output without a level.

#ifndef TOOLS_INSTALLER_INSTALLER_LOG_H_
#define TOOLS_INSTALLER_INSTALLER_LOG_H_

#include <cstdio>
#include <string>

namespace installer {

enum class LogLevel { kError, kInfo, kVerbose };

void SetVerbose(bool verbose);
bool IsVerbose();

void InstallerLog(LogLevel level, const char* function, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// A console message of the zip reader, printf-formatted to standard output.
void ZipPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes text as it is to standard error.
void WriteStderr(const char* text);

// While set, text meant for standard output and standard error is appended
// to these strings instead; nullptr restores the real streams.
void CaptureOutputForTesting(std::string* out, std::string* err);

}  // namespace installer

#define LOG_ERROR(...)                                               \
  ::installer::InstallerLog(::installer::LogLevel::kError, __func__, \
                            __VA_ARGS__)
#define LOG_INFO(...) \
  ::installer::InstallerLog(::installer::LogLevel::kInfo, __func__, __VA_ARGS__)
#define LOG_VERBOSE(...)                                               \
  ::installer::InstallerLog(::installer::LogLevel::kVerbose, __func__, \
                            __VA_ARGS__)

#endif  // TOOLS_INSTALLER_INSTALLER_LOG_H_
