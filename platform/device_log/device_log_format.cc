/*
 * Turns log records into single text lines and back, and derives the path of each buffer file.
 * FormatLine escapes the tag and the message, so the raw tabs and line breaks in a line are its
 * separators alone. ParseLine relies on that: it splits at the tabs first and unescapes
 * afterwards. RemoveLinesOfPid filters raw text by the pid that starts each line and does not
 * parse the rest.
 */
#include "platform/device_log/device_log_format.h"

#include <stdlib.h>

#include <charconv>

namespace device_log {
namespace {

// Tabs separate the fields and line breaks end records.
std::string Escape(std::string_view text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '\\':
        escaped += "\\\\";
        break;
      case '\n':
        escaped += "\\n";
        break;
      case '\t':
        escaped += "\\t";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// Consumes each backslash together with the character after it, so an escaped backslash followed
// by "n" does not turn into a line break. A backslash at the very end is kept as it is.
std::string Unescape(std::string_view text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      plain += text[i];
      continue;
    }
    char next = text[++i];
    plain += next == 'n' ? '\n' : next == 't' ? '\t' : next;
  }
  return plain;
}

bool ParseInt(std::string_view text, int* value) {
  auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), *value);
  // from_chars accepts "12x" as 12 and stops at the "x", so the end position has to be checked as
  // well.
  return error == std::errc() && end == text.data() + text.size();
}

// The next tab-separated field of |rest|, which loses it and the tab.
bool NextField(std::string_view* rest, std::string_view* field) {
  size_t tab = rest->find('\t');
  if (tab == std::string_view::npos) return false;
  *field = rest->substr(0, tab);
  rest->remove_prefix(tab + 1);
  return true;
}

}  // namespace

std::string Directory() {
  const char* dir = getenv("DEVICE_LOG_DIR");
  if (dir && *dir) return dir;
  const char* temp = getenv("TMPDIR");
  return std::string(temp && *temp ? temp : "/tmp") + "/device_log";
}

std::string BufferPath(int buffer_id) {
  return Directory() + "/buffer_" + std::to_string(buffer_id);
}

std::string FormatLine(int pid, int priority, std::string_view tag,
                       std::string_view message) {
  return std::to_string(pid) + "\t" + std::to_string(priority) + "\t" +
         Escape(tag) + "\t" + Escape(message) + "\n";
}

std::optional<Record> ParseLine(std::string_view line) {
  Record record;
  std::string_view pid, priority, tag;
  if (!NextField(&line, &pid) || !NextField(&line, &priority) ||
      !NextField(&line, &tag) || !ParseInt(pid, &record.pid) ||
      !ParseInt(priority, &record.priority)) {
    return std::nullopt;
  }
  record.tag = Unescape(tag);
  record.message = Unescape(line);
  return record;
}

std::string RemoveLinesOfPid(std::string_view content, int pid) {
  // The tab belongs to the prefix: without it, pid 12 would also match the lines of pid 123.
  const std::string prefix = std::to_string(pid) + "\t";
  std::string kept;
  while (!content.empty()) {
    size_t end = content.find('\n');
    end = end == std::string_view::npos ? content.size() : end + 1;
    std::string_view line = content.substr(0, end);
    if (line.substr(0, prefix.size()) != prefix) kept += line;
    content.remove_prefix(end);
  }
  return kept;
}

}  // namespace device_log
