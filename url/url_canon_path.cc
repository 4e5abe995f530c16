// Path canonicalisation: escaping, decoding of unreserved bytes and
// removal of dot segments.

#include <vector>

#include "base/strings/string_util.h"
#include "url/url_canon.h"
#include "url/url_canon_internal.h"

namespace url {

namespace {

enum class PathByte { kPass, kEscape, kInvalid };

PathByte ClassifyPathByte(unsigned char c) {
  if (c == 0) {
    return PathByte::kInvalid;
  }
  if (c < 0x20 || c >= 0x7F) {
    return PathByte::kEscape;
  }
  switch (c) {
    case ' ':
    case '"':
    case '#':
    case '%':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return PathByte::kEscape;
    default:
      return PathByte::kPass;
  }
}

// Whether the segment [begin, end) of |text| is "." (1), ".." (2) or
// neither (0), with dots possibly escaped as %2e.
int DotSegmentKind(std::string_view text, int32_t begin, int32_t end) {
  int dots = 0;
  for (int32_t i = begin; i < end; ++i) {
    if (text[i] == '.') {
      ++dots;
    } else if (text[i] == '%' && i + 2 < end && text[i + 1] == '2' &&
               (text[i + 2] | 0x20) == 'e') {
      ++dots;
      i += 2;
    } else {
      return 0;
    }
    if (dots > 2) {
      return 0;
    }
  }
  return dots;
}

// Drops the last written segment, keeping the slash before it; never goes
// above the path start.
void RemoveLastSegment(CanonOutput* out, int32_t path_begin) {
  int32_t i = out->length() - 1;  // The slash that ended the segment.
  while (i > path_begin && out->at(i - 1) != '/') {
    --i;
  }
  if (i <= path_begin) {
    i = path_begin + 1;
  }
  out->set_length(i);
}

class PathWriter {
 public:
  explicit PathWriter(CanonOutput* out) : out_(out) {}

  // Writes the segment [begin, end) of |text|; false when it makes the
  // path invalid.
  bool WriteSegment(std::string_view text, int32_t begin, int32_t end) {
    bool ok = true;
    for (int32_t i = begin; i < end; ++i) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      if (c == '%') {
        int32_t at = i;
        unsigned char value;
        if (!DecodeEscaped(text, &i, end, &value)) {
          raw_percents_.push_back(out_->length());
          out_->push_back('%');
          continue;
        }
        if (value == '.' || IsUnreserved(value)) {
          WriteChecked(static_cast<char>(value));
        } else {
          if (value == 0) {
            ok = false;
          }
          out_->Append(text.substr(at, 3));
        }
        continue;
      }
      switch (ClassifyPathByte(c)) {
        case PathByte::kPass:
          WriteChecked(static_cast<char>(c));
          break;
        case PathByte::kEscape:
          AppendEscapedByte(c, out_);
          break;
        case PathByte::kInvalid:
          AppendEscapedByte(c, out_);
          ok = false;
          break;
      }
    }
    return ok;
  }

  // Forgets '%' positions cut off by dot-segment removal.
  void Truncated() {
    while (!raw_percents_.empty() && raw_percents_.back() >= out_->length()) {
      raw_percents_.pop_back();
    }
  }

 private:
  // A decoded byte, or a plain one after a decoded byte, must not complete
  // a new escape with an earlier bare '%' ("%%42D" is "%%BD" once decoded,
  // and would read back as "%" and the escape "%BD").
  void WriteChecked(char c) {
    out_->push_back(c);
    const int32_t len = out_->length();
    if (!raw_percents_.empty() && raw_percents_.back() == len - 3 &&
        base::IsHexDigit(out_->at(len - 2)) &&
        base::IsHexDigit(out_->at(len - 1))) {
      out_->Insert(len - 2, "25");
      raw_percents_.pop_back();
    }
  }

  CanonOutput* out_;
  std::vector<int32_t> raw_percents_;
};

}  // namespace

bool CanonPath(std::string_view spec, const Component& path, CanonOutput* out,
               Component* out_path) {
  const int32_t path_begin = out->length();
  if (path.len <= 0) {
    out->push_back('/');
    *out_path = MakeRange(path_begin, out->length());
    return true;
  }
  out->push_back('/');
  PathWriter writer(out);
  bool ok = true;
  int32_t i = path.begin;
  if (IsUrlSlash(spec[i])) {
    ++i;
  }
  const int32_t end = path.end();
  while (true) {
    int32_t seg_end = i;
    while (seg_end < end && !IsUrlSlash(spec[seg_end])) {
      ++seg_end;
    }
    const bool last = seg_end >= end;
    switch (DotSegmentKind(spec, i, seg_end)) {
      case 1:
        break;  // "." disappears with its slash.
      case 2:
        RemoveLastSegment(out, path_begin);
        writer.Truncated();
        break;
      default:
        ok &= writer.WriteSegment(spec, i, seg_end);
        if (!last) {
          out->push_back('/');
        }
        break;
    }
    if (last) {
      break;
    }
    i = seg_end + 1;
  }
  *out_path = MakeRange(path_begin, out->length());
  return ok;
}

}  // namespace url
