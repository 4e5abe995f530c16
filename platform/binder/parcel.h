// Parcels: the flat messages a binder transaction carries.

#ifndef PLATFORM_BINDER_PARCEL_H_
#define PLATFORM_BINDER_PARCEL_H_

#include <stdint.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kestrix {

using String16 = std::u16string;
using status_t = int32_t;

inline constexpr status_t OK = 0;
inline constexpr status_t NOT_ENOUGH_DATA = -61;  // -ENODATA
inline constexpr status_t DEAD_OBJECT = -32;      // -EPIPE
inline constexpr status_t BAD_VALUE = -22;        // -EINVAL
inline constexpr status_t TIMED_OUT = -110;       // -ETIMEDOUT

class IBinder;

// Values are stored little-endian in 4-byte aligned slots; a 16-bit string
// is its length in units (-1 for none), the units and a terminating 0.
class Parcel {
 public:
  status_t writeInterfaceToken(const String16& interface);
  status_t writeInt32(int32_t value);
  status_t writeInt64(int64_t value);
  status_t writeFloat(float value);
  status_t writeDouble(double value);
  status_t writeString16(const String16& value);
  // Only the null binder can be sent through this stand-in.
  status_t writeStrongBinder(const std::shared_ptr<IBinder>& binder);

  // Reads from the current position; false (position unchanged) when the
  // parcel holds no such value there.
  bool readInt32(int32_t* value);
  // The empty string when none can be read.
  String16 readString16();

  const std::vector<uint8_t>& data() const { return data_; }
  void setData(std::vector<uint8_t> data);
  void setDataPosition(size_t position) { position_ = position; }

  bool operator==(const Parcel& other) const { return data_ == other.data_; }

 private:
  void WriteBytes(const void* bytes, size_t size);

  std::vector<uint8_t> data_;
  size_t position_ = 0;
};

// The text form: "Parcel(" then each 32-bit word in hexadecimal, then ")".
std::ostream& operator<<(std::ostream& out, const Parcel& parcel);

}  // namespace kestrix

#endif  // PLATFORM_BINDER_PARCEL_H_
