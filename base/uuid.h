// A 128-bit universally unique identifier in its text form
// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" (lower case, 36 characters).

#ifndef BASE_UUID_H_
#define BASE_UUID_H_

#include <functional>
#include <string>
#include <string_view>

namespace base {

class Uuid {
 public:
  // A random version 4 UUID (122 random bits), or what the generator set
  // by SetGeneratorForTesting returns.
  static Uuid GenerateRandomV4();

  // Accept the 8-4-4-4-12 hexadecimal form (any version); anything else
  // gives an invalid Uuid.
  static Uuid ParseCaseInsensitive(std::string_view input);
  static Uuid ParseLowercase(std::string_view input);

  // Replaces GenerateRandomV4 until called again with an empty function.
  static void SetGeneratorForTesting(std::function<Uuid()> generator);

  Uuid() = default;

  bool is_valid() const { return !lowercase_.empty(); }
  // Empty for an invalid Uuid.
  const std::string& AsLowercaseString() const { return lowercase_; }

  bool operator==(const Uuid& other) const {
    return lowercase_ == other.lowercase_;
  }
  bool operator!=(const Uuid& other) const { return !(*this == other); }
  bool operator<(const Uuid& other) const {
    return lowercase_ < other.lowercase_;
  }

 private:
  std::string lowercase_;
};

}  // namespace base

#endif  // BASE_UUID_H_
