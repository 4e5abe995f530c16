/*
 * Turns a NUL-separated response head into a normalised copy and a table of offsets into it. Parse
 * writes the status line through NormalizeStatusLine, appends the header lines, and then lets the
 * line and value iterators find the positions that AddHeader records. The lookup methods build
 * their views from those offsets, so the views are valid only while the object lives.
 */
#include "net/http/response_headers.h"

#include <climits>

#include "base/pickle.h"
#include "base/strings/string_util.h"
#include "net/http/http_syntax.h"

namespace net {
namespace {

// Packing the parts this way lets versions be compared as integers: 1.1 is 0x10001, above 1.0 at
// 0x10000 and below 2.0 at 0x20000.
constexpr uint32_t Version(uint32_t major, uint32_t minor) {
  return (major << 16) | minor;
}

// "http/D.D" at the start of the line (any case); 0.0 otherwise.
uint32_t ParseVersion(std::string_view line) {
  if (line.size() < 5 ||
      !base::StartsWith(line.substr(0, 4), "http",
                        base::CompareCase::INSENSITIVE_ASCII) ||
      line[4] != '/') {
    return Version(0, 0);
  }
  size_t dot = line.find('.', 5);
  // The size tests come before the bytes are read: "HTTP/" has no byte 5, and "HTTP/1." has none
  // after the dot.
  if (line.size() < 6 || dot == std::string_view::npos ||
      dot + 1 >= line.size() || !base::IsAsciiDigit(line[5]) ||
      !base::IsAsciiDigit(line[dot + 1])) {
    return Version(0, 0);
  }
  return Version(line[5] - '0', line[dot + 1] - '0');
}

}  // namespace

int NormalizeStatusLine(std::string_view line, bool has_headers,
                        std::string* out, uint32_t* http_version) {
  uint32_t version = ParseVersion(line);
  // The result is one of four versions. 0.9 is kept only without headers and otherwise becomes
  // 1.0, as does an unreadable version (0.0); anything above 1.0 other than 2.0, such as 3.0,
  // becomes 1.1.
  if (version == Version(0, 9) && !has_headers) {
    *out = "HTTP/0.9";
  } else if (version == Version(2, 0)) {
    *out = "HTTP/2.0";
  } else if (version < Version(1, 1)) {
    *out = "HTTP/1.0";
    version = Version(1, 0);
  } else {
    *out = "HTTP/1.1";
    version = Version(1, 1);
  }
  *http_version = version;

  size_t space = line.find(' ');
  if (space == std::string_view::npos) {
    *out += " 200 OK";
    return 200;
  }
  size_t code_begin = line.find_first_not_of(' ', space);
  size_t code_end = code_begin;
  while (code_end < line.size() && base::IsAsciiDigit(line[code_end])) {
    ++code_end;
  }
  // Reached for trailing spaces alone or for text without digits: "HTTP/1.1 abc" becomes "HTTP/1.1
  // 200", and the text is dropped.
  if (code_begin == std::string_view::npos || code_end == code_begin) {
    *out += " 200";
    return 200;
  }
  std::string_view code = line.substr(code_begin, code_end - code_begin);
  *out += ' ';
  out->append(code);
  int response_code = 0;
  for (char digit : code) {
    // Saturates instead of overflowing. The limit is 214748363, since 214748363 * 10 + 9 still
    // fits in an int; a longer code stays at INT_MAX, while the status line keeps all its digits.
    response_code = response_code > (INT_MAX - 9) / 10
                        ? INT_MAX
                        : response_code * 10 + (digit - '0');
  }
  std::string_view reason =
      base::TrimString(line.substr(code_end), " ", base::TRIM_ALL);
  if (!reason.empty()) {
    *out += ' ';
    out->append(reason);
  }
  return response_code;
}

ResponseHeaders::ResponseHeaders(std::string_view raw_input) {
  Parse(raw_input);
}

ResponseHeaders::ResponseHeaders(base::PickleIterator* iterator) {
  std::string raw_input;
  if (iterator->ReadString(&raw_input)) Parse(raw_input);
}

ResponseHeaders::~ResponseHeaders() = default;

void ResponseHeaders::Parse(std::string_view raw_input) {
  size_t line_end = raw_input.find('\0');
  std::string_view status_line = raw_input.substr(0, line_end);
  // True when the byte after the first NUL starts a header line and is not the closing NUL. Only
  // the 0.9 case depends on it.
  bool has_headers = line_end != std::string_view::npos &&
                     line_end + 1 < raw_input.size() &&
                     raw_input[line_end + 1] != '\0';
  response_code_ = NormalizeStatusLine(status_line, has_headers, &raw_headers_,
                                       &http_version_);
  raw_headers_.push_back('\0');
  if (line_end == std::string_view::npos) {
    raw_headers_.push_back('\0');
    return;
  }
  size_t status_length = raw_headers_.size();
  raw_headers_.append(raw_input.substr(line_end + 1));
  // Pads until the text ends in two NULs, whatever terminators the input had. This must be
  // finished before the view below is taken, because growing the string can move its storage.
  while (raw_headers_.size() < 2 ||
         raw_headers_[raw_headers_.size() - 2] != '\0' ||
         raw_headers_.back() != '\0') {
    raw_headers_.push_back('\0');
  }

  std::string_view lines = std::string_view(raw_headers_).substr(status_length);
  HeaderLineIterator it(lines, '\0');
  while (it.GetNext()) {
    // The iterator counts from the start of the header lines, so the status line's length is
    // added. After "HTTP/1.1 200 OK" and its NUL the first line starts at 16.
    size_t name_begin = status_length + it.name_offset();
    size_t name_end = name_begin + it.name().size();
    size_t value_begin = status_length + it.value_offset();
    if (it.value().empty() || HttpSyntax::IsUnsplitHeader(it.name())) {
      AddHeader(name_begin, name_end, it.value(), value_begin);
      continue;
    }
    // Empty values are kept, so "a,,b" gives three entries.
    ValueListIterator values(it.value(), ',', /*ignore_empty_values=*/false);
    bool first = true;
    while (values.GetNext()) {
      size_t begin = value_begin + values.value_offset();
      if (first) {
        AddHeader(name_begin, name_end, values.value(), begin);
        first = false;
      } else {
        // An empty name range marks a continuation: "Vary: a, b" is stored as "Vary" with "a",
        // then an empty name with "b".
        AddHeader(name_end, name_end, values.value(), begin);
      }
    }
  }
}

void ResponseHeaders::AddHeader(size_t name_begin, size_t name_end,
                                std::string_view value, size_t value_begin) {
  parsed_.push_back(
      {name_begin, name_end, value_begin, value_begin + value.size()});
}

std::string_view ResponseHeaders::GetStatusLine() const {
  // Going through c_str ends the view at the first NUL, which is where the status line stops.
  return std::string_view(raw_headers_.c_str());
}

std::vector<std::pair<std::string_view, std::string_view>>
ResponseHeaders::ParsedEntries() const {
  std::string_view raw(raw_headers_);
  std::vector<std::pair<std::string_view, std::string_view>> entries;
  for (const ParsedHeader& header : parsed_) {
    entries.emplace_back(
        raw.substr(header.name_begin, header.name_end - header.name_begin),
        raw.substr(header.value_begin, header.value_end - header.value_begin));
  }
  return entries;
}

std::vector<std::string_view> ResponseHeaders::GetValues(
    std::string_view name) const {
  std::vector<std::string_view> values;
  // Carries the last match over to continuation entries, whose names are empty. A real name
  // decides afresh, so values from repeated headers are gathered too.
  bool in_match = false;
  for (const auto& [entry_name, value] : ParsedEntries()) {
    if (!entry_name.empty()) {
      in_match = base::EqualsCaseInsensitiveASCII(entry_name, name);
    }
    if (in_match) values.push_back(value);
  }
  return values;
}

}  // namespace net
