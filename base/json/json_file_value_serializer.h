// Reading and writing a whole file as one JSON value.
#ifndef BASE_JSON_JSON_FILE_VALUE_SERIALIZER_H_
#define BASE_JSON_JSON_FILE_VALUE_SERIALIZER_H_

#include <cstddef>
#include <memory>
#include <string>

#include "base/files/file_path.h"
#include "base/values.h"

namespace base {

// Writes a value to a file as pretty-printed JSON, replacing the file's
// content in place (use ImportantFileWriter where a torn file must never be
// seen).
class JSONFileValueSerializer {
 public:
  explicit JSONFileValueSerializer(const FilePath& json_file_path);
  JSONFileValueSerializer(const JSONFileValueSerializer&) = delete;
  JSONFileValueSerializer& operator=(const JSONFileValueSerializer&) = delete;
  ~JSONFileValueSerializer();

  // False when the value cannot be written as JSON (a binary value, too
  // deep) or the file cannot be written.
  bool Serialize(const Value& root);
  // Leaves binary values out instead of failing.
  bool SerializeAndOmitBinaryValues(const Value& root);

 private:
  bool SerializeInternal(const Value& root, bool omit_binary_values);

  const FilePath json_file_path_;
};

class JSONFileValueDeserializer {
 public:
  // The text did not parse; the message is the reader's.
  static constexpr int kErrorCodeInvalidFormat = 1;
  enum JsonFileError {
    JSON_NO_ERROR = 0,
    JSON_ACCESS_DENIED = 1000,
    JSON_CANNOT_READ_FILE,
    JSON_FILE_LOCKED,
    JSON_NO_SUCH_FILE,
  };
  static constexpr char kAccessDenied[] = "Access denied.";
  static constexpr char kCannotReadFile[] = "Can't read file.";
  static constexpr char kFileLocked[] = "File locked.";
  static constexpr char kNoSuchFile[] = "File doesn't exist.";

  // options: JSONParserOptions for the reader.
  explicit JSONFileValueDeserializer(const FilePath& json_file_path,
                                     int options = 0);
  JSONFileValueDeserializer(const JSONFileValueDeserializer&) = delete;
  JSONFileValueDeserializer& operator=(const JSONFileValueDeserializer&) =
      delete;
  ~JSONFileValueDeserializer();

  // The file's value, or nullptr with the code (a JsonFileError or
  // kErrorCodeInvalidFormat) and message set where asked for.
  std::unique_ptr<Value> Deserialize(int* error_code,
                                     std::string* error_message);

  // Bytes read by the last Deserialize (0 when the file could not be read).
  size_t get_last_read_size() const { return last_read_size_; }

 private:
  const FilePath json_file_path_;
  const int options_;
  size_t last_read_size_ = 0;
};

}  // namespace base

#endif  // BASE_JSON_JSON_FILE_VALUE_SERIALIZER_H_
