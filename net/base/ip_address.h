// IP addresses of either family: construction, predicates, text forms and
// prefix arithmetic.

#ifndef NET_BASE_IP_ADDRESS_H_
#define NET_BASE_IP_ADDRESS_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace net {

// Up to 16 address bytes in network order and the count of bytes in use.
class IPAddressBytes {
 public:
  static constexpr size_t kMaxSize = 16;

  IPAddressBytes() = default;
  IPAddressBytes(const uint8_t* data, size_t size);

  // Stores |size| bytes (at most kMaxSize) and sets the count to |size|.
  void Assign(const uint8_t* data, size_t size);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const uint8_t* data() const { return bytes_.data(); }
  uint8_t* data() { return bytes_.data(); }
  const uint8_t* begin() const { return bytes_.data(); }
  const uint8_t* end() const { return bytes_.data() + size_; }
  uint8_t operator[](size_t i) const { return bytes_[i]; }
  uint8_t& operator[](size_t i) { return bytes_[i]; }

  bool operator==(const IPAddressBytes& other) const;
  bool operator<(const IPAddressBytes& other) const;

 private:
  std::array<uint8_t, kMaxSize> bytes_{};
  uint8_t size_ = 0;
};

class IPAddress {
 public:
  static constexpr size_t kIPv4AddressSize = 4;
  static constexpr size_t kIPv6AddressSize = 16;

  // The empty (invalid) address.
  IPAddress() = default;
  // |size| bytes at |data|; a size other than 4 or 16 gives an invalid
  // address. |size| must be at most 16.
  IPAddress(const uint8_t* data, size_t size);
  explicit IPAddress(std::span<const uint8_t> bytes);
  explicit IPAddress(const IPAddressBytes& bytes) : bytes_(bytes) {}
  // An IPv4 address from its four bytes.
  IPAddress(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);

  static IPAddress IPv4Localhost();
  static IPAddress IPv6Localhost();
  // |size| zero bytes (at most 16).
  static IPAddress AllZeros(size_t size);
  static IPAddress IPv4AllZeros();
  static IPAddress IPv6AllZeros();

  bool IsIPv4() const { return bytes_.size() == kIPv4AddressSize; }
  bool IsIPv6() const { return bytes_.size() == kIPv6AddressSize; }
  bool IsValid() const { return IsIPv4() || IsIPv6(); }
  // Not empty and every byte zero.
  bool IsZero() const;
  bool IsLoopback() const;
  bool IsIPv4MappedIPv6() const;
  bool IsLinkLocal() const;
  // Outside the reserved IPv4 ranges, or inside the global IPv6 ranges; an
  // IPv4-mapped address is judged by its IPv4 address. Addresses of neither
  // family count as public.
  bool IsPublic() const;

  // Parses |text| as an IPv4 literal when it holds no ':', otherwise as an
  // IPv6 literal (without brackets). On failure the address is left empty.
  bool AssignFromIPLiteral(std::string_view text);

  // Dotted-decimal IPv4 or canonical IPv6 text; empty for an invalid address.
  std::string ToString() const;

  size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  const IPAddressBytes& bytes() const { return bytes_; }
  IPAddressBytes& bytes() { return bytes_; }

  bool operator==(const IPAddress& other) const {
    return bytes_ == other.bytes_;
  }
  bool operator!=(const IPAddress& other) const { return !(*this == other); }
  // Shorter addresses first, then the bytes as unsigned values.
  bool operator<(const IPAddress& other) const { return bytes_ < other.bytes_; }

 private:
  IPAddressBytes bytes_;
};

// ::ffff:a.b.c.d for the IPv4 address a.b.c.d.
IPAddress ConvertIPv4ToIPv4MappedIPv6(const IPAddress& address);
// The IPv4 address held in the last four bytes of an IPv4-mapped address.
IPAddress ConvertIPv4MappedIPv6ToIPv4(const IPAddress& address);

// Whether the first |prefix_length_in_bits| bits of |address| and |prefix|
// agree; an IPv4 side is compared in its IPv4-mapped form. False when the
// bit count exceeds the prefix's size or either address is invalid.
bool IPAddressMatchesPrefix(const IPAddress& address, const IPAddress& prefix,
                            size_t prefix_length_in_bits);

// Leading bits in which |a| and |b| agree, over the shorter of the two.
size_t LeadingCommonBits(const IPAddress& a, const IPAddress& b);

// Leading one bits of a netmask (255.255.255.0 gives 24).
size_t MaskPrefixLength(const IPAddress& mask);

}  // namespace net

#endif  // NET_BASE_IP_ADDRESS_H_
