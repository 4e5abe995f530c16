/*
 * Connects JSON text with files. Writing renders the value to a string first and then writes that
 * string out; reading loads the whole file and then parses it. Read failures become a
 * JsonFileError with a fixed message, chosen from errno and an existence check, while parse
 * failures share one code and carry the reader's own message.
 */
#include "base/json/json_file_value_serializer.h"

#include <errno.h>

#include "base/files/file_util.h"
#include "base/json/json_reader.h"
#include "base/json/json_writer.h"

namespace base {

namespace {

const char* MessageForCode(int code) {
  switch (code) {
    case JSONFileValueDeserializer::JSON_ACCESS_DENIED:
      return JSONFileValueDeserializer::kAccessDenied;
    case JSONFileValueDeserializer::JSON_FILE_LOCKED:
      return JSONFileValueDeserializer::kFileLocked;
    case JSONFileValueDeserializer::JSON_NO_SUCH_FILE:
      return JSONFileValueDeserializer::kNoSuchFile;
    // Also serves JSON_CANNOT_READ_FILE, the code ReadWholeFile falls back to.
    default:
      return JSONFileValueDeserializer::kCannotReadFile;
  }
}

// Returns JSON_NO_ERROR with the whole file in *contents, or the error code.
int ReadWholeFile(const FilePath& path, std::string* contents) {
  if (ReadFileToString(path, contents)) {
    return JSONFileValueDeserializer::JSON_NO_ERROR;
  }
  // Saved at once, because later calls such as PathExists may overwrite errno.
  const int error = errno;
  // Comes before the existence check: a file in a directory that may not be searched can look
  // absent and would be reported as missing.
  if (error == EACCES || error == EPERM) {
    return JSONFileValueDeserializer::JSON_ACCESS_DENIED;
  }
  // A missing parent directory ends here too. A path that names a directory does exist, so it
  // falls through to JSON_CANNOT_READ_FILE.
  if (!PathExists(path)) {
    return JSONFileValueDeserializer::JSON_NO_SUCH_FILE;
  }
  return JSONFileValueDeserializer::JSON_CANNOT_READ_FILE;
}

}  // namespace

JSONFileValueSerializer::JSONFileValueSerializer(const FilePath& json_file_path)
    : json_file_path_(json_file_path) {}

JSONFileValueSerializer::~JSONFileValueSerializer() = default;

bool JSONFileValueSerializer::Serialize(const Value& root) {
  return SerializeInternal(root, false);
}

bool JSONFileValueSerializer::SerializeAndOmitBinaryValues(const Value& root) {
  return SerializeInternal(root, true);
}

bool JSONFileValueSerializer::SerializeInternal(const Value& root,
                                                bool omit_binary_values) {
  int options = JSONWriter::OPTIONS_PRETTY_PRINT;
  if (omit_binary_values) {
    options |= JSONWriter::OPTIONS_OMIT_BINARY_VALUES;
  }
  std::string json;
  // Rendering completes before the disk is touched, so a value that cannot be written leaves any
  // existing file as it was.
  if (!JSONWriter::WriteWithOptions(root, options, &json)) {
    return false;
  }
  return WriteFile(json_file_path_, json);
}

JSONFileValueDeserializer::JSONFileValueDeserializer(
    const FilePath& json_file_path,
    int options)
    : json_file_path_(json_file_path), options_(options) {}

JSONFileValueDeserializer::~JSONFileValueDeserializer() = default;

std::unique_ptr<Value> JSONFileValueDeserializer::Deserialize(
    int* error_code,
    std::string* error_message) {
  std::string json;
  int read_error = ReadWholeFile(json_file_path_, &json);
  // Set ahead of both early returns: a parse failure still reports the bytes read, and a read
  // failure reports 0 instead of the size from an earlier call.
  last_read_size_ = read_error == JSON_NO_ERROR ? json.size() : 0;
  if (read_error != JSON_NO_ERROR) {
    if (error_code) {
      *error_code = read_error;
    }
    if (error_message) {
      *error_message = MessageForCode(read_error);
    }
    return nullptr;
  }
  JSONReader::ValueWithError result =
      JSONReader::ReadAndReturnValueWithError(json, options_);
  if (!result.value) {
    if (error_code) {
      *error_code = kErrorCodeInvalidFormat;
    }
    if (error_message) {
      *error_message = std::move(result.error_message);
    }
    return nullptr;
  }
  if (error_code) {
    *error_code = JSON_NO_ERROR;
  }
  // Moves the tree out of the local result, so the caller owns it without a deep copy.
  return std::make_unique<Value>(std::move(*result.value));
}

}  // namespace base
