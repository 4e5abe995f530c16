#include "base/json/json_reader.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/json/json_number.h"
#include "base/strings/string_util.h"
#include "rapidjson/error/error.h"
#include "rapidjson/reader.h"

namespace base {

namespace {

constexpr char kSyntaxError[] = "Syntax error.";
constexpr char kInvalidEscape[] = "Invalid escape sequence.";
constexpr char kUnexpectedToken[] = "Unexpected token.";
constexpr char kTrailingComma[] = "Trailing comma not allowed.";
constexpr char kTooMuchNesting[] = "Too much nesting.";
constexpr char kUnexpectedDataAfterRoot[] =
    "Unexpected data after root element.";
constexpr char kUnsupportedEncoding[] =
    "Unsupported encoding. JSON must be UTF-8.";
constexpr char kUnquotedDictionaryKey[] = "Dictionary keys must be quoted.";
constexpr char kInputTooLarge[] = "Input string is too large (>2GB).";
constexpr char kUnrepresentableNumber[] = "Number cannot be represented.";

constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

// Escapes can spell a lone low surrogate ("\udc00"), which the parser lets
// through as the bytes ED B0..BF xx: not UTF-8 (as is ED A0..BF).
bool HasEncodedSurrogate(std::string_view text) {
  for (size_t i = text.find('\xED'); i != std::string_view::npos;
       i = text.find('\xED', i + 1)) {
    if (i + 1 < text.size() && static_cast<uint8_t>(text[i + 1]) >= 0xA0) {
      return true;
    }
  }
  return false;
}

// Builds the Value tree from the parser's events. Returning false stops the
// parse, with the reason in error(). The parse runs in place on a copy of
// the text that outlives the builder, so keys can be kept as views into it.
class ValueBuilder
    : public rapidjson::BaseReaderHandler<rapidjson::UTF8<char>, ValueBuilder> {
 public:
  // |unicode_escapes|: whether the text may hold a "\u" escape, the only way
  // a string can spell a surrogate once the text is known to be UTF-8.
  ValueBuilder(size_t max_depth, bool unicode_escapes)
      : max_depth_(max_depth), unicode_escapes_(unicode_escapes) {}

  bool Null() { return Add(); }
  bool Bool(bool b) { return Add(b); }
  // The parser has checked the number's syntax; the conversion is ours.
  bool RawNumber(const char* str, rapidjson::SizeType length, bool) {
    std::optional<Value> number =
        internal::ConvertJsonNumber(std::string_view(str, length));
    if (!number) {
      error_ = kUnrepresentableNumber;
      return false;
    }
    return Add(std::move(*number));
  }
  bool String(const char* str, rapidjson::SizeType length, bool) {
    std::string_view text(str, length);
    if (unicode_escapes_ && HasEncodedSurrogate(text)) {
      error_ = kInvalidEscape;
      return false;
    }
    return Add(text);
  }
  bool Key(const char* str, rapidjson::SizeType length, bool) {
    std::string_view text(str, length);
    if (unicode_escapes_ && HasEncodedSurrogate(text)) {
      error_ = kInvalidEscape;
      return false;
    }
    stack_.back().key = text;
    return true;
  }
  bool StartObject() { return Open(/*is_list=*/false); }
  bool StartArray() { return Open(/*is_list=*/true); }
  // Containers are built once they close, from all their members at once:
  // one allocation each, no regrowth, no search for the place of a key.
  bool EndObject(rapidjson::SizeType) {
    const size_t first = stack_.back().first;
    stack_.pop_back();
    Value::Dict dict =
        Value::Dict::FromMembers(std::span(members_).subspan(first));
    members_.erase(members_.begin() + static_cast<ptrdiff_t>(first),
                   members_.end());
    return Add(std::move(dict));
  }
  bool EndArray(rapidjson::SizeType) {
    const size_t first = stack_.back().first;
    stack_.pop_back();
    Value::List list;
    list.reserve(elements_.size() - first);
    for (size_t i = first; i < elements_.size(); ++i)
      list.Append(std::move(elements_[i]));
    elements_.erase(elements_.begin() + static_cast<ptrdiff_t>(first),
                    elements_.end());
    return Add(std::move(list));
  }

  // Why the builder stopped the parse, or nullptr.
  const char* error() const { return error_; }
  std::optional<Value> TakeRoot() { return std::move(root_); }

 private:
  struct Frame {
    bool is_list;
    std::string_view key;  // An open dictionary: its member being read.
    size_t first;          // Where the container's members start.
  };

  // Makes the value where it is kept, from the arguments of its
  // constructor.
  template <typename... Args>
  bool Add(Args&&... args) {
    if (stack_.empty()) {
      root_.emplace(std::forward<Args>(args)...);
      return true;
    }
    Frame& top = stack_.back();
    if (top.is_list) {
      elements_.emplace_back(std::forward<Args>(args)...);
    } else {
      members_.emplace_back(std::piecewise_construct,
                            std::forward_as_tuple(top.key),
                            std::forward_as_tuple(std::forward<Args>(args)...));
    }
    return true;
  }

  bool Open(bool is_list) {
    if (stack_.size() >= max_depth_) {
      error_ = kTooMuchNesting;
      return false;
    }
    stack_.push_back(Frame{is_list, std::string_view(),
                           is_list ? elements_.size() : members_.size()});
    return true;
  }

  const size_t max_depth_;
  const bool unicode_escapes_;
  const char* error_ = nullptr;
  std::vector<Frame> stack_;
  // The elements of the open lists and the members of the open
  // dictionaries, innermost last.
  std::vector<Value> elements_;
  std::vector<std::pair<std::string_view, Value>> members_;
  std::optional<Value> root_;
};

char NonSpaceBefore(std::string_view text, size_t offset) {
  while (offset > 0) {
    char c = text[--offset];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      return c;
    }
  }
  return '\0';
}

const char* DescribeError(rapidjson::ParseErrorCode code,
                          std::string_view text,
                          size_t offset,
                          const char* builder_error) {
  const char at = offset < text.size() ? text[offset] : '\0';
  const bool closes_after_comma =
      (at == '}' || at == ']') && NonSpaceBefore(text, offset) == ',';
  switch (code) {
    case rapidjson::kParseErrorTermination:
      return builder_error ? builder_error : kSyntaxError;
    case rapidjson::kParseErrorDocumentRootNotSingular:
      return kUnexpectedDataAfterRoot;
    case rapidjson::kParseErrorObjectMissName:
      return closes_after_comma ? kTrailingComma : kUnquotedDictionaryKey;
    case rapidjson::kParseErrorValueInvalid:
      return closes_after_comma ? kTrailingComma : kUnexpectedToken;
    case rapidjson::kParseErrorDocumentEmpty:
      return kUnexpectedToken;
    case rapidjson::kParseErrorStringEscapeInvalid:
    case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex:
    case rapidjson::kParseErrorStringUnicodeSurrogateInvalid:
      return kInvalidEscape;
    case rapidjson::kParseErrorStringInvalidEncoding:
      return kUnsupportedEncoding;
    case rapidjson::kParseErrorNumberTooBig:
      return kUnrepresentableNumber;
    default:
      return kSyntaxError;
  }
}

void SetError(std::string_view text,
              size_t offset,
              const char* what,
              JSONReader::ValueWithError* result) {
  offset = std::min(offset, text.size());
  std::string_view before = text.substr(0, offset);
  size_t last_newline = before.rfind('\n');
  result->error_line =
      1 + static_cast<int>(std::count(before.begin(), before.end(), '\n'));
  result->error_column = static_cast<int>(
      last_newline == std::string_view::npos ? offset + 1
                                             : offset - last_newline);
  result->error_message = "Line: " + std::to_string(result->error_line) +
                          ", column: " + std::to_string(result->error_column) +
                          ", " + what;
}

// A copy of the text to parse in place. Each thread keeps one buffer for
// it, up to kKeptBytes: a fresh large allocation for every document would
// make malloc sort all its recently freed small blocks (the last document's
// tree, typically) each time.
class ScopedTextCopy {
 public:
  static constexpr size_t kKeptBytes = 4 << 20;

  explicit ScopedTextCopy(std::string_view body) {
    // A nested parse on this thread (none exists today) gets its own.
    if (!t_in_use) {
      t_in_use = true;
      text_ = &t_buffer;
    }
    text_->assign(body);
  }
  ~ScopedTextCopy() {
    if (text_ != &t_buffer) return;
    if (t_buffer.capacity() > kKeptBytes) std::string().swap(t_buffer);
    t_in_use = false;
  }
  ScopedTextCopy(const ScopedTextCopy&) = delete;
  ScopedTextCopy& operator=(const ScopedTextCopy&) = delete;

  std::string& text() { return *text_; }

 private:
  static inline thread_local std::string t_buffer;
  static inline thread_local bool t_in_use = false;
  std::string own_;
  std::string* text_ = &own_;
};

// Text already known to be UTF-8 is parsed without the parser's own
// per-character check; other text with it, so that the parser finds and
// reports the first bad byte. The stream's text is parsed in place.
template <unsigned kFlags>
rapidjson::ParseResult Parse(bool known_utf8,
                             rapidjson::InsituStringStream& stream,
                             ValueBuilder& builder) {
  constexpr unsigned kBase = kFlags | rapidjson::kParseInsituFlag |
                             rapidjson::kParseNumbersAsStringsFlag;
  rapidjson::Reader reader;
  return known_utf8
             ? reader.Parse<kBase>(stream, builder)
             : reader.Parse<kBase | rapidjson::kParseValidateEncodingFlag>(
                   stream, builder);
}

}  // namespace

JSONReader::ValueWithError::ValueWithError() = default;
JSONReader::ValueWithError::ValueWithError(ValueWithError&&) noexcept =
    default;
JSONReader::ValueWithError& JSONReader::ValueWithError::operator=(
    ValueWithError&&) noexcept = default;
JSONReader::ValueWithError::~ValueWithError() = default;

std::optional<Value> JSONReader::Read(std::string_view json,
                                      int options,
                                      size_t max_depth) {
  return ReadAndReturnValueWithError(json, options, max_depth).value;
}

std::optional<Value::Dict> JSONReader::ReadDict(std::string_view json,
                                                int options,
                                                size_t max_depth) {
  std::optional<Value> value = Read(json, options, max_depth);
  if (!value || !value->is_dict()) {
    return std::nullopt;
  }
  return std::move(*value).TakeDict();
}

JSONReader::ValueWithError JSONReader::ReadAndReturnValueWithError(
    std::string_view json,
    int options,
    size_t max_depth) {
  ValueWithError result;
  if (json.size() >
      static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
    SetError(std::string_view(), 0, kInputTooLarge, &result);
    return result;
  }
  size_t start = json.starts_with(kUtf8ByteOrderMark)
                     ? kUtf8ByteOrderMark.size()
                     : 0;
  std::string_view body = json.substr(start);

  // The parse runs in place (no copy of each string onto the parser's
  // stack) on a copy of the text; the builder's keys point into it.
  ScopedTextCopy copy(body);
  std::string& text = copy.text();
  // One pass over the copy, fast over ASCII and while it is still in cache,
  // is cheaper than the parser's check of each character of each string.
  const bool known_utf8 = IsStringUTF8AllowingNoncharacters(text);
  // Respelling numbers changes neither of these.
  const bool unicode_escapes =
      !known_utf8 || text.find("\\u") != std::string::npos;
  // The parser recurses once per nesting level; the cap bounds the stack.
  const size_t depth = std::min(max_depth, internal::kAbsoluteMaxDepth);
  std::optional<ValueBuilder> builder;
  rapidjson::ParseResult parsed;
  size_t end = 0;
  const auto parse = [&] {
    builder.emplace(depth, unicode_escapes);
    rapidjson::InsituStringStream stream(text.data());
    parsed = (options & JSON_ALLOW_TRAILING_COMMAS)
                 ? Parse<rapidjson::kParseTrailingCommasFlag>(
                       known_utf8, stream, *builder)
                 : Parse<rapidjson::kParseDefaultFlags>(known_utf8, stream,
                                                        *builder);
    end = stream.Tell();
  };
  parse();
  // Rare: a number in range that the parser took for too large. Once more,
  // on a fresh copy (the parse changed this one) with such numbers respelt.
  if (parsed.Code() == rapidjson::kParseErrorNumberTooBig) {
    text.assign(body);
    if (internal::RespellDoublesInPlace(text)) parse();
  }
  if (parsed.IsError()) {
    SetError(json, start + parsed.Offset(),
             DescribeError(parsed.Code(), body, parsed.Offset(),
                           builder->error()),
             &result);
    return result;
  }
  // The stream reads a NUL byte as its end; anything from there on is data
  // after the root value.
  if (end != body.size()) {
    SetError(json, start + end, kUnexpectedDataAfterRoot, &result);
    return result;
  }
  result.value = builder->TakeRoot();
  return result;
}

}  // namespace base
