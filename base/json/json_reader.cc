#include "base/json/json_reader.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "rapidjson/error/error.h"
#include "rapidjson/memorystream.h"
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

// Builds the Value tree from the parser's events. Returning false stops the
// parse; that happens only when the nesting gets too deep.
class ValueBuilder
    : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ValueBuilder> {
 public:
  explicit ValueBuilder(size_t max_depth) : max_depth_(max_depth) {}

  bool Null() { return Add(Value()); }
  bool Bool(bool b) { return Add(Value(b)); }
  bool Int(int i) { return Add(Value(i)); }
  bool Uint(unsigned u) {
    if (u <= static_cast<unsigned>(std::numeric_limits<int>::max())) {
      return Add(Value(static_cast<int>(u)));
    }
    return Add(Value(static_cast<double>(u)));
  }
  bool Int64(int64_t i) { return Add(Value(static_cast<double>(i))); }
  bool Uint64(uint64_t u) { return Add(Value(static_cast<double>(u))); }
  bool Double(double d) { return Add(Value(d)); }
  bool String(const char* str, rapidjson::SizeType length, bool) {
    return Add(Value(std::string_view(str, length)));
  }
  bool Key(const char* str, rapidjson::SizeType length, bool) {
    stack_.back().key.assign(str, length);
    return true;
  }
  bool StartObject() { return Open(Value(Value::Type::DICT)); }
  bool StartArray() { return Open(Value(Value::Type::LIST)); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  bool too_deep() const { return too_deep_; }
  std::optional<Value> TakeRoot() { return std::move(root_); }

 private:
  struct Frame {
    Value container;
    std::string key;
  };

  bool Add(Value&& value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return true;
    }
    Frame& top = stack_.back();
    if (Value::List* list = top.container.GetIfList()) {
      list->Append(std::move(value));
    } else {
      top.container.GetDict().Set(top.key, std::move(value));
    }
    return true;
  }

  bool Open(Value&& container) {
    if (stack_.size() >= max_depth_) {
      too_deep_ = true;
      return false;
    }
    stack_.push_back(Frame{std::move(container), std::string()});
    return true;
  }

  bool Close() {
    Value done = std::move(stack_.back().container);
    stack_.pop_back();
    return Add(std::move(done));
  }

  const size_t max_depth_;
  bool too_deep_ = false;
  std::vector<Frame> stack_;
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
                          bool too_deep) {
  const char at = offset < text.size() ? text[offset] : '\0';
  const bool closes_after_comma =
      (at == '}' || at == ']') && NonSpaceBefore(text, offset) == ',';
  switch (code) {
    case rapidjson::kParseErrorTermination:
      return too_deep ? kTooMuchNesting : kSyntaxError;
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

constexpr unsigned kStrictFlags = rapidjson::kParseValidateEncodingFlag |
                                  rapidjson::kParseFullPrecisionFlag;
constexpr unsigned kTrailingCommaFlags =
    kStrictFlags | rapidjson::kParseTrailingCommasFlag;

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

  // The parser recurses once per nesting level; the cap bounds the stack.
  ValueBuilder builder(std::min(max_depth, internal::kAbsoluteMaxDepth));
  rapidjson::MemoryStream stream(body.data(), body.size());
  rapidjson::Reader reader;
  rapidjson::ParseResult parsed =
      (options & JSON_ALLOW_TRAILING_COMMAS)
          ? reader.Parse<kTrailingCommaFlags>(stream, builder)
          : reader.Parse<kStrictFlags>(stream, builder);
  if (parsed.IsError()) {
    SetError(json, start + parsed.Offset(),
             DescribeError(parsed.Code(), body, parsed.Offset(),
                           builder.too_deep()),
             &result);
    return result;
  }
  // The stream reads a NUL byte as its end; anything from there on is data
  // after the root value.
  if (stream.Tell() != body.size()) {
    SetError(json, start + stream.Tell(), kUnexpectedDataAfterRoot, &result);
    return result;
  }
  result.value = builder.TakeRoot();
  return result;
}

}  // namespace base
