// The stand-in's transaction messages over a local stream socket:
// request = code, flags, size (32-bit each) and the data; reply = status,
// size and the data.

#ifndef PLATFORM_BINDER_BINDER_WIRE_H_
#define PLATFORM_BINDER_BINDER_WIRE_H_

#include <stdint.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace kestrix::wire {

inline constexpr uint32_t kMaxMessage = 1 << 20;
inline constexpr char kRegistryVariable[] = "BINDER_STANDIN_DIR";
inline constexpr char kDefaultRegistry[] = "/run/binder-standin";
// How long one transaction may take, connecting included, in milliseconds.
inline constexpr char kTimeLimitVariable[] = "BINDER_STANDIN_TIMEOUT_MS";
inline constexpr int kDefaultTimeLimitMs = 5000;

using Clock = std::chrono::steady_clock;
// A moment after which a transaction gives up; none: it waits as long as
// the peer takes.
using Deadline = std::optional<Clock::time_point>;

std::string RegistryDirectory();
// The variable's value when it is a whole number from 1 to 3600000, else
// the default.
std::chrono::milliseconds TransactionTimeLimit();
// Whether |name| may name a service (a plain file name in the registry).
bool IsValidServiceName(const std::string& name);

// Over a connected stream socket; a peer that hung up is a failure, never
// a signal. Past the deadline they fail with errno ETIMEDOUT.
bool WriteAll(int fd, const void* data, size_t size, Deadline deadline = {});
bool ReadAll(int fd, void* data, size_t size, Deadline deadline = {});
// A header of two 32-bit words and then |size| bytes, at most kMaxMessage.
bool WriteMessage(int fd, uint32_t first, uint32_t second,
                  const std::vector<uint8_t>& data, Deadline deadline = {});
bool ReadMessage(int fd, uint32_t* first, uint32_t* second,
                 std::vector<uint8_t>* data, Deadline deadline = {});

}  // namespace kestrix::wire

#endif  // PLATFORM_BINDER_BINDER_WIRE_H_
