/*
 * Joins quoted words into one shell command line, drains its standard output through a pipe, and
 * takes the result from the exit status.
 */
#include "service_base/command_output.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "base/logging.h"

namespace ondrel {
namespace {

constexpr size_t kReadChunkSize = 256;

// 'word' with each ' written as '\'' : the shell takes it literally.
std::string QuoteForShell(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'') {
      // Closes the quoted run, adds an escaped quote and reopens: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += "'";
  return quoted;
}

}  // namespace

bool GetCommandOutput(const std::vector<std::string>& words,
                      std::string* output) {
  std::string command_line;
  for (const std::string& word : words) {
    if (!command_line.empty()) command_line += ' ';
    command_line += QuoteForShell(word);
  }
  FILE* pipe = popen(command_line.c_str(), "r");
  if (!pipe) {
    LOG(ERROR) << "popen (" << command_line << ") failed: " << strerror(errno);
    return false;
  }
  output->clear();
  char buffer[kReadChunkSize];
  while (true) {
    size_t count = fread(buffer, 1, sizeof(buffer), pipe);
    if (count == 0) break;
    output->append(buffer, count);
  }
  // Waits for the command to end. The raw wait status is 0 only after a normal exit with 0; output
  // read before a failure stays in |output|.
  return pclose(pipe) == 0;
}

}  // namespace ondrel
