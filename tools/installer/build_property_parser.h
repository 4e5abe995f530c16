// Reads the package manifest "quillo_receiver_build_property.json": the
// build number and, per installed path, its digest, mode, owner and kind.

#ifndef TOOLS_INSTALLER_BUILD_PROPERTY_PARSER_H_
#define TOOLS_INSTALLER_BUILD_PROPERTY_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/installer/json_tokenizer.h"

namespace installer {

inline constexpr char kBuildPropertyFileName[] =
    "quillo_receiver_build_property.json";

struct FileProperty {
  std::string name;
  std::string sha1sum;
  uint32_t mode = 0644;
  int32_t uid = 0;
  int32_t gid = 0;
  bool isdir = false;
  bool islink = false;
};

// Ordered by byte-wise comparison of names.
using FilePropertyMap = std::map<std::string, FileProperty>;

// Keeps copies of what it reads, so the results outlive the input buffer.
class BuildPropertyParser {
 public:
  BuildPropertyParser() = default;
  BuildPropertyParser(const BuildPropertyParser&) = delete;
  BuildPropertyParser& operator=(const BuildPropertyParser&) = delete;

  bool InitializeFromFile(const std::string& path);
  // Succeeds even when a key is absent; on a fresh parser build_number() is then 0 or file_map()
  // empty.
  bool InitializeFromBuffer(const char* buffer, size_t length);

  int32_t build_number() const { return build_number_; }
  const FilePropertyMap& file_map() const { return file_map_; }

 private:
  bool CurrentTokenMatchWithKey(const char* key);
  bool ParseBuildNumber();
  bool ParseFileProperties();
  bool ParseFileProperty();
  // The three getters move the cursor past the value only when they succeed.
  bool GetInt(int32_t* out);
  bool GetString(std::string* out);
  bool GetBoolean(bool* out);
  // The depth counts the containers already entered, so a call from outside the skipping starts at
  // 0.
  bool SkipUnknownKeyValuePair(int depth = 0);
  bool SkipUnknownObject(int depth);
  bool SkipUnknownArray(int depth);

  bool HasCurrentToken(const char* function);
  std::string TokenText(const JsonToken& token) const;

  int32_t build_number_ = 0;
  FilePropertyMap file_map_;
  // Borrowed from the caller; token offsets index into it, so it has to stay alive while parsing
  // runs.
  const char* buffer_ = nullptr;
  // Signed, so that checks against token_count_ - 2 also hold for fewer than two tokens.
  int32_t token_count_ = 0;
  // Index of the next token to examine, shared by the parse and skip methods.
  int32_t current_ = 0;
  std::vector<JsonToken> tokens_;
};

}  // namespace installer

#endif  // TOOLS_INSTALLER_BUILD_PROPERTY_PARSER_H_
