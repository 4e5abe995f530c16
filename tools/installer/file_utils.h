// File-system helpers that never follow a symbolic link in the last
// component. Failures are logged; results say whether the step worked.

#ifndef TOOLS_INSTALLER_FILE_UTILS_H_
#define TOOLS_INSTALLER_FILE_UTILS_H_

#include <string>
#include <vector>

namespace installer {

bool IsRegularFile(const std::string& path);
bool IsEmptyFile(const std::string& path);
bool IsDir(const std::string& path);

// Unlinks the path; a failure is only logged, so the result is always true.
bool RemoveFile(const std::string& path);

// Unlinks `name` inside the open directory `dir_fd`, logged like
// RemoveFile.
bool RemoveFileAt(int dir_fd, const std::string& name);

// The entry names of a directory without "." and "..", in directory order.
bool ListDirectory(const std::string& path, std::vector<std::string>* names);

// Removes a directory tree; links inside it are unlinked, never followed.
bool RemoveDirectory(const std::string& path);

}  // namespace installer

#endif  // TOOLS_INSTALLER_FILE_UTILS_H_
