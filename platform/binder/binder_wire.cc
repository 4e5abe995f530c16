#include "platform/binder/binder_wire.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

namespace kestrix::wire {

std::string RegistryDirectory() {
  const char* dir = getenv(kRegistryVariable);
  return dir && *dir ? dir : kDefaultRegistry;
}

bool IsValidServiceName(const std::string& name) {
  return !name.empty() && name.size() < 64 && name[0] != '.' &&
         name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = write(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size) {
  char* bytes = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = read(fd, bytes, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteMessage(int fd, uint32_t first, uint32_t second,
                  const std::vector<uint8_t>& data) {
  if (data.size() > kMaxMessage) return false;
  uint32_t header[3] = {first, second, static_cast<uint32_t>(data.size())};
  return WriteAll(fd, header, sizeof(header)) &&
         WriteAll(fd, data.data(), data.size());
}

bool ReadMessage(int fd, uint32_t* first, uint32_t* second,
                 std::vector<uint8_t>* data) {
  uint32_t header[3];
  if (!ReadAll(fd, header, sizeof(header)) || header[2] > kMaxMessage)
    return false;
  *first = header[0];
  *second = header[1];
  data->resize(header[2]);
  return ReadAll(fd, data->data(), data->size());
}

}  // namespace kestrix::wire
