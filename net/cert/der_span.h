// A non-owning view of DER bytes. Everything the certificate code hands out
// is such a view into the caller's buffer, which must outlive it.

#ifndef NET_CERT_DER_SPAN_H_
#define NET_CERT_DER_SPAN_H_

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace net {

class DerSpan {
 public:
  constexpr DerSpan() = default;
  constexpr DerSpan(const uint8_t* data, size_t length)
      : data_(length ? data : nullptr), length_(length) {}
  template <size_t N>
  constexpr explicit DerSpan(const uint8_t (&data)[N]) : DerSpan(data, N) {}
  constexpr explicit DerSpan(std::span<const uint8_t> bytes)
      : DerSpan(bytes.data(), bytes.size()) {}
  explicit DerSpan(std::string_view text)
      : DerSpan(reinterpret_cast<const uint8_t*>(text.data()), text.size()) {}

  constexpr const uint8_t* data() const { return data_; }
  constexpr size_t length() const { return length_; }
  constexpr size_t size() const { return length_; }
  constexpr bool empty() const { return length_ == 0; }
  constexpr const uint8_t* begin() const { return data_; }
  constexpr const uint8_t* end() const { return data_ + length_; }
  // |i| must be below length().
  uint8_t operator[](size_t i) const;

  // The same bytes as text, without a copy.
  std::string_view AsStringView() const {
    return std::string_view(reinterpret_cast<const char*>(data_), length_);
  }
  std::string AsString() const { return std::string(AsStringView()); }
  constexpr std::span<const uint8_t> AsSpan() const {
    return std::span<const uint8_t>(data_, length_);
  }

  // Equal lengths and bytes.
  friend bool operator==(const DerSpan& a, const DerSpan& b);
  // Unsigned byte order; a prefix sorts before the longer span.
  friend bool operator<(const DerSpan& a, const DerSpan& b);

 private:
  const uint8_t* data_ = nullptr;
  size_t length_ = 0;
};

bool operator!=(const DerSpan& a, const DerSpan& b);
bool operator>(const DerSpan& a, const DerSpan& b);
bool operator<=(const DerSpan& a, const DerSpan& b);
bool operator>=(const DerSpan& a, const DerSpan& b);

}  // namespace net

#endif  // NET_CERT_DER_SPAN_H_
