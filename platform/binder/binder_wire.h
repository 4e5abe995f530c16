// The stand-in's transaction messages over a local stream socket:
// request = code, flags, size (32-bit each) and the data; reply = status,
// size and the data.

#ifndef PLATFORM_BINDER_BINDER_WIRE_H_
#define PLATFORM_BINDER_BINDER_WIRE_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace kestrix::wire {

inline constexpr uint32_t kMaxMessage = 1 << 20;
inline constexpr char kRegistryVariable[] = "BINDER_STANDIN_DIR";
inline constexpr char kDefaultRegistry[] = "/run/binder-standin";

std::string RegistryDirectory();
// Whether |name| may name a service (a plain file name in the registry).
bool IsValidServiceName(const std::string& name);

bool WriteAll(int fd, const void* data, size_t size);
bool ReadAll(int fd, void* data, size_t size);
// A header of two 32-bit words and then |size| bytes, at most kMaxMessage.
bool WriteMessage(int fd, uint32_t first, uint32_t second,
                  const std::vector<uint8_t>& data);
bool ReadMessage(int fd, uint32_t* first, uint32_t* second,
                 std::vector<uint8_t>* data);

}  // namespace kestrix::wire

#endif  // PLATFORM_BINDER_BINDER_WIRE_H_
