#include "base/json/json_file_value_serializer.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include "base/json/json_reader.h"
#include "base/json/json_writer.h"

namespace base {

namespace {

int ErrorCodeForErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return JSONFileValueDeserializer::JSON_ACCESS_DENIED;
    case ENOENT:
    case ENOTDIR:
      return JSONFileValueDeserializer::JSON_NO_SUCH_FILE;
    default:
      return JSONFileValueDeserializer::JSON_CANNOT_READ_FILE;
  }
}

const char* MessageForCode(int code) {
  switch (code) {
    case JSONFileValueDeserializer::JSON_ACCESS_DENIED:
      return JSONFileValueDeserializer::kAccessDenied;
    case JSONFileValueDeserializer::JSON_FILE_LOCKED:
      return JSONFileValueDeserializer::kFileLocked;
    case JSONFileValueDeserializer::JSON_NO_SUCH_FILE:
      return JSONFileValueDeserializer::kNoSuchFile;
    default:
      return JSONFileValueDeserializer::kCannotReadFile;
  }
}

// Returns JSON_NO_ERROR with the whole file in *contents, or the error code.
int ReadWholeFile(const FilePath& path, std::string* contents) {
  contents->clear();
  int fd;
  do {
    fd = open(path.value().c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return ErrorCodeForErrno(errno);
  }
  char buffer[64 * 1024];
  int result = JSONFileValueDeserializer::JSON_NO_ERROR;
  while (true) {
    ssize_t n = read(fd, buffer, sizeof(buffer));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      result = ErrorCodeForErrno(errno);
      break;
    }
    if (n == 0) {
      break;
    }
    contents->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return result;
}

bool WriteWholeFile(const FilePath& path, const std::string& data) {
  int fd;
  do {
    fd = open(path.value().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
              0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    return false;
  }
  size_t written = 0;
  while (written < data.size()) {
    ssize_t n = write(fd, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    written += static_cast<size_t>(n);
  }
  return close(fd) == 0 && written == data.size();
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
  if (!JSONWriter::WriteWithOptions(root, options, &json)) {
    return false;
  }
  return WriteWholeFile(json_file_path_, json);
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
  return std::make_unique<Value>(std::move(*result.value));
}

}  // namespace base
