/*
 * Generates version 4 UUIDs and validates text into Uuid objects, which hold only the lower-case
 * text. A process-wide generator, guarded by a mutex, can take the place of the random source.
 */
#include "base/uuid.h"

#include <cstdint>
#include <mutex>

#include "base/rand_util.h"
#include "base/strings/string_util.h"
#include "base/strings/stringprintf.h"

namespace base {
namespace {

struct Hook {
  std::mutex mutex;
  std::function<Uuid()> generator;
};

Hook& GetHook() {
  // Allocated once and never destroyed, so it stays usable during program exit.
  static Hook* hook = new Hook();
  return *hook;
}

// Checks the length first, so the indexing stays in range, then requires hyphens at exactly four
// positions and hex digits elsewhere.
bool IsValidUuidText(std::string_view input, bool strict_lowercase) {
  constexpr size_t kLength = 36;
  if (input.size() != kLength) return false;
  for (size_t i = 0; i < kLength; ++i) {
    char c = input[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!IsHexDigit(c) || (strict_lowercase && IsAsciiUpper(c))) {
      return false;
    }
  }
  return true;
}

}  // namespace

Uuid Uuid::GenerateRandomV4() {
  {
    Hook& hook = GetHook();
    std::lock_guard<std::mutex> lock(hook.mutex);
    // The generator runs with the lock held, so it must not call GenerateRandomV4() or
    // SetGeneratorForTesting() itself.
    if (hook.generator) return hook.generator();
  }
  uint64_t bytes[2];
  RandBytes(bytes, sizeof(bytes));
  // Version 4 in the high nibble of the seventh byte, variant 10 in the
  // top bits of the ninth.
  bytes[0] = (bytes[0] & 0xffffffffffff0fffULL) | 0x0000000000004000ULL;
  // Forces the top two bits to 10, so the fourth group starts with 8, 9, a or b.
  bytes[1] = (bytes[1] & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;
  Uuid uuid;
  // The first word splits into 32, 16 and 16 bits, the second into 16 and 48, giving groups of
  // 8-4-4-4-12 digits.
  uuid.lowercase_ = StringPrintf(
      "%08x-%04x-%04x-%04x-%012llx", static_cast<unsigned>(bytes[0] >> 32),
      static_cast<unsigned>((bytes[0] >> 16) & 0xffff),
      static_cast<unsigned>(bytes[0] & 0xffff),
      static_cast<unsigned>(bytes[1] >> 48),
      static_cast<unsigned long long>(bytes[1] & 0xffffffffffffULL));
  return uuid;
}

Uuid Uuid::ParseCaseInsensitive(std::string_view input) {
  Uuid uuid;
  // Rejected input leaves the text empty, which is what makes the Uuid invalid.
  if (IsValidUuidText(input, false)) uuid.lowercase_ = ToLowerASCII(input);
  return uuid;
}

Uuid Uuid::ParseLowercase(std::string_view input) {
  Uuid uuid;
  if (IsValidUuidText(input, true)) uuid.lowercase_ = std::string(input);
  return uuid;
}

void Uuid::SetGeneratorForTesting(std::function<Uuid()> generator) {
  Hook& hook = GetHook();
  std::lock_guard<std::mutex> lock(hook.mutex);
  hook.generator = std::move(generator);
}

}  // namespace base
