/*
 * Reads a JSON manifest by tokenizing the whole buffer and then walking the flat token array with
 * one cursor, current_. InitializeFromBuffer dispatches on the top-level keys to the build number,
 * the file list or the skipper. The parse and skip methods start with the cursor on the first
 * token they handle and move it past what they consume, so that the next key can be tested at
 * once. A failure is logged, returns false up through the callers and ends the walk.
 */
#include "tools/installer/build_property_parser.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tools/installer/installer_log.h"
#include "tools/installer/mapped_file.h"

namespace installer {
namespace {

constexpr char kBuildNumberKey[] = "quillo_receiver_build_number";
constexpr char kFileListKey[] = "file_list";

// Unknown values nest no deeper than this; deeper input is refused rather
// than followed down the stack.
constexpr int kMaxSkipDepth = 64;

// Stops at the first character that is not an octal digit and keeps what it has: "0755" gives
// 0755, "0758" gives 075, "rw" gives 0.
uint32_t ParseOctal(const std::string& text) {
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '7') break;
    value = value * 8 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

}  // namespace

bool BuildPropertyParser::InitializeFromFile(const std::string& path) {
  // The mapping is a local, so buffer_ must not be read once this returns; the build number and
  // file map hold copies and stay valid.
  MappedFile file(path);
  if (!file.Initialize()) return false;
  return InitializeFromBuffer(reinterpret_cast<const char*>(file.data()),
                              file.length());
}

bool BuildPropertyParser::InitializeFromBuffer(const char* buffer,
                                               size_t length) {
  buffer_ = buffer;
  LOG_VERBOSE("Input JSON buffer %p %d\n", buffer, static_cast<int>(length));
  // Token offsets are 32-bit.
  if (length > INT32_MAX) {
    LOG_ERROR("Failed to parse JSON returns %d\n", kJsonNoMemory);
    return false;
  }
  // The first pass, without an array, only counts tokens so that the array can be sized; the
  // second fills it, with a tokenizer of its own to start from the beginning.
  JsonTokenizer counter;
  int count = JsonTokenize(&counter, buffer, length, nullptr, 0);
  if (count < 0) {
    LOG_ERROR("Failed to parse JSON returns %d\n", count);
    return false;
  }
  token_count_ = count;
  LOG_VERBOSE("JSON parse returns %d tokens\n", count);
  tokens_.assign(static_cast<size_t>(count), JsonToken());
  JsonTokenizer filler;
  // This result needs its own test: an unclosed object gets through the counting pass and fails
  // only here.
  if (JsonTokenize(&filler, buffer, length, tokens_.data(),
                   static_cast<unsigned int>(count)) < 0) {
    LOG_ERROR("Failed to parse JSON\n");
    return false;
  }
  for (const JsonToken& token : tokens_) {
    LOG_VERBOSE("Token type %d start %d end %d size %d\n", token.type,
                token.start, token.end, token.size);
  }
  current_ = 0;
  // Blank input yields no tokens, so the count has to be tested before tokens_[0] is read.
  if (token_count_ == 0 || tokens_[0].type != kJsonObject) {
    LOG_ERROR("First token should be object\n.");
    return false;
  }
  ++current_;
  bool have_build_number = false;
  bool have_file_list = false;
  // Stops once both keys are found, leaving later pairs unexamined. Running out of tokens first is
  // no error: {} succeeds with neither.
  while (!(have_build_number && have_file_list) && current_ < token_count_) {
    if (CurrentTokenMatchWithKey(kBuildNumberKey)) {
      if (!ParseBuildNumber()) return false;
      have_build_number = true;
    } else if (CurrentTokenMatchWithKey(kFileListKey)) {
      if (!ParseFileProperties()) return false;
      have_file_list = true;
    } else if (!SkipUnknownKeyValuePair()) {
      return false;
    }
  }
  return true;
}

std::string BuildPropertyParser::TokenText(const JsonToken& token) const {
  return std::string(buffer_ + token.start, token.end - token.start);
}

bool BuildPropertyParser::HasCurrentToken(const char* function) {
  if (current_ < token_count_) return true;
  InstallerLog(LogLevel::kError, function, "Exceeding number of tokens\n");
  return false;
}

// Leaves the cursor where it is whether or not the key matches, so that several keys can be tried
// in turn.
bool BuildPropertyParser::CurrentTokenMatchWithKey(const char* key) {
  if (!HasCurrentToken(__func__)) return false;
  const JsonToken& token = tokens_[current_];
  if (token.type != kJsonString) return false;
  std::string text = TokenText(token);
  LOG_VERBOSE("Current token %d %s\n", current_, text.c_str());
  return text == key;
}

bool BuildPropertyParser::ParseBuildNumber() {
  // Key and value are both needed, so the key may stand at token_count_ - 2 at the latest; past
  // this check the value can be read without another bounds test.
  if (current_ > token_count_ - 2) {
    LOG_ERROR("Not enough tokens for parsing build number\n");
    return false;
  }
  if (!CurrentTokenMatchWithKey(kBuildNumberKey)) {
    LOG_ERROR("Key doesn't match with %s\n", kBuildNumberKey);
    return false;
  }
  ++current_;
  if (tokens_[current_].type != kJsonPrimitive) {
    LOG_ERROR("Type should be primitive\n");
    return false;
  }
  if (!GetInt(&build_number_)) {
    LOG_ERROR("Failed to get build number\n");
    return false;
  }
  return true;
}

bool BuildPropertyParser::ParseFileProperties() {
  if (current_ > token_count_ - 2) {
    LOG_ERROR("Not enough tokens for parsing file properties\n");
    return false;
  }
  if (!CurrentTokenMatchWithKey(kFileListKey)) {
    LOG_ERROR("Key doesn't match with %s\n", kFileListKey);
    return false;
  }
  ++current_;
  const JsonToken& list = tokens_[current_];
  if (list.type != kJsonArray) {
    LOG_ERROR("Type should be array, while it is %d\n", list.type);
    return false;
  }
  int32_t elements = list.size;
  ++current_;
  // A second file_list met before the build number replaces the first one rather than adding to
  // it.
  file_map_.clear();
  for (int32_t i = 0; i < elements; ++i) {
    if (!ParseFileProperty()) return false;
  }
  return true;
}

bool BuildPropertyParser::ParseFileProperty() {
  if (current_ >= token_count_) {
    LOG_ERROR("Not enough tokens for parsing file property\n");
    return false;
  }
  const JsonToken& object = tokens_[current_];
  if (object.type != kJsonObject) {
    LOG_ERROR("Type should be object, while it is %d\n", object.type);
    return false;
  }
  // The size counts keys and values separately, so the seven required fields alone give 14. Nested
  // values add tokens beyond that, so the test below is only a lower bound.
  int32_t size = object.size;
  if (current_ + size >= token_count_) {
    LOG_ERROR("Not enough tokens for parsing file property\n");
    return false;
  }
  ++current_;
  FileProperty property;
  LOG_VERBOSE("Current token %d total %d objs\n", current_, size);
  int matched = 0;
  // Each branch for a known field steps over the key and lets the getter step over the value,
  // which puts the cursor on the next key.
  for (int32_t pair = 0; pair < size / 2; ++pair) {
    bool ok = true;
    if (CurrentTokenMatchWithKey("name")) {
      ++current_;
      if (!(ok = GetString(&property.name))) LOG_ERROR("Failed to get name\n");
    } else if (CurrentTokenMatchWithKey("sha1sum")) {
      ++current_;
      if (!(ok = GetString(&property.sha1sum)))
        LOG_ERROR("Failed to get sha1sum\n");
    } else if (CurrentTokenMatchWithKey("mode")) {
      ++current_;
      std::string mode;
      if (!(ok = GetString(&mode))) LOG_ERROR("Failed to get mode\n");
      property.mode = ParseOctal(mode);
    } else if (CurrentTokenMatchWithKey("uid")) {
      ++current_;
      if (!(ok = GetInt(&property.uid))) LOG_ERROR("Failed to get owner\n");
    } else if (CurrentTokenMatchWithKey("gid")) {
      ++current_;
      if (!(ok = GetInt(&property.gid))) LOG_ERROR("Failed to get group\n");
    } else if (CurrentTokenMatchWithKey("isdir")) {
      ++current_;
      if (!(ok = GetBoolean(&property.isdir)))
        LOG_ERROR("Failed to get is_dir\n");
    } else if (CurrentTokenMatchWithKey("islink")) {
      ++current_;
      if (!(ok = GetBoolean(&property.islink)))
        LOG_ERROR("Failed to get is_link\n");
    } else {
      // Moves over key and value itself, and the continue keeps the pair out of matched, so extra
      // fields are allowed but do not stand in for required ones.
      if (!SkipUnknownKeyValuePair()) return false;
      continue;
    }
    if (!ok) return false;
    ++matched;
  }
  if (matched != 7) {
    LOG_ERROR(
        "Failed to parse file property, some required fields are missing\n");
    return false;
  }
  // The key is a separate copy because property is moved from in the same call. When a name
  // repeats, emplace keeps the entry already there.
  std::string name = property.name;
  file_map_.emplace(std::move(name), std::move(property));
  return true;
}

bool BuildPropertyParser::GetInt(int32_t* out) {
  if (!HasCurrentToken(__func__)) return false;
  const JsonToken& token = tokens_[current_];
  if (token.type != kJsonPrimitive) {
    LOG_ERROR("Expecting int, while it is %d", token.type);
    return false;
  }
  std::string text = TokenText(token);
  // strtoll sets errno on overflow but does not clear it, so an old ERANGE would look like a
  // failure. Values that fit 64 bits are cut to their low 32: 4294967296 becomes 0.
  errno = 0;
  long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE) {
    LOG_ERROR("Failed to parse %s to int\n", text.c_str());
    return false;
  }
  *out = static_cast<int32_t>(static_cast<uint32_t>(value));
  ++current_;
  return true;
}

bool BuildPropertyParser::GetString(std::string* out) {
  if (!HasCurrentToken(__func__)) return false;
  const JsonToken& token = tokens_[current_];
  if (token.type != kJsonString) {
    LOG_ERROR("Expecting string, while it is %d", token.type);
    return false;
  }
  *out = TokenText(token);
  ++current_;
  return true;
}

bool BuildPropertyParser::GetBoolean(bool* out) {
  if (!HasCurrentToken(__func__)) return false;
  const JsonToken& token = tokens_[current_];
  if (token.type != kJsonPrimitive) {
    LOG_ERROR("Expecting bool, while it is %d", token.type);
    return false;
  }
  std::string text = TokenText(token);
  if (text == "true") {
    *out = true;
  } else if (text == "false") {
    *out = false;
  } else {
    LOG_ERROR("Failed to parse %s to bool\n", text.c_str());
    return false;
  }
  ++current_;
  return true;
}

bool BuildPropertyParser::SkipUnknownKeyValuePair(int depth) {
  if (current_ > token_count_ - 2) {
    LOG_ERROR("Not enough tokens to skip\n");
    return false;
  }
  const JsonToken& key = tokens_[current_];
  if (key.type != kJsonString) {
    LOG_ERROR("Expecting string, while it is %d", key.type);
    return false;
  }
  ++current_;
  // A plain value is one token. A container must be walked, since its size counts direct children
  // and does not tell how many tokens to jump.
  switch (tokens_[current_].type) {
    case kJsonObject:
      return SkipUnknownObject(depth + 1);
    case kJsonArray:
      return SkipUnknownArray(depth + 1);
    default:
      ++current_;
      return true;
  }
}

bool BuildPropertyParser::SkipUnknownObject(int depth) {
  if (current_ >= token_count_) {
    LOG_ERROR("Object needs at least 1 token\n");
    return false;
  }
  const JsonToken& object = tokens_[current_];
  if (object.type != kJsonObject) {
    LOG_ERROR("Type should be object, while it is %d\n", object.type);
    return false;
  }
  // The first skipped object has depth 1 and each one directly inside it one more, so 64 nested
  // objects pass and the 65th is refused.
  if (depth > kMaxSkipDepth) {
    LOG_ERROR("Objects nested deeper than %d\n", kMaxSkipDepth);
    return false;
  }
  int32_t pairs = object.size / 2;
  ++current_;
  for (int32_t i = 0; i < pairs; ++i) {
    if (!SkipUnknownKeyValuePair(depth)) {
      LOG_ERROR("Failed to skip key-value pair\n");
      return false;
    }
  }
  return true;
}

bool BuildPropertyParser::SkipUnknownArray(int depth) {
  if (current_ >= token_count_) {
    LOG_ERROR("Array needs at least 1 token\n");
    return false;
  }
  const JsonToken& array = tokens_[current_];
  if (array.type != kJsonArray) {
    LOG_ERROR("Type should be array, while it is %d\n", array.type);
    return false;
  }
  int32_t elements = array.size;
  ++current_;
  for (int32_t i = 0; i < elements; ++i) {
    // Elements have to be objects, so ["a"] fails while [] passes. Arrays therefore cannot nest
    // directly, and the depth test in SkipUnknownObject also bounds recursion through arrays.
    if (!SkipUnknownObject(depth + 1)) {
      LOG_ERROR("Failed to skip array\n");
      return false;
    }
  }
  return true;
}

}  // namespace installer
