/*
 * Implements addresses as up to 16 bytes plus a count, and the count alone decides the family: 4
 * is IPv4, 16 is IPv6, other sizes are invalid. IsPublic and IPAddressMatchesPrefix both rest on
 * PrefixBitsMatch, which compares leading bits in network order. When the families differ,
 * IPAddressMatchesPrefix first turns the IPv4 side into its mapped IPv6 form. Text parsing and
 * formatting are left to the ip_literal functions.
 */
#include "net/base/ip_address.h"

#include <algorithm>
#include <cstring>

#include "base/check.h"
#include "net/base/ip_literal.h"

namespace net {
namespace {

constexpr uint8_t kIPv4MappedPrefix[] = {0, 0, 0, 0, 0,    0,
                                         0, 0, 0, 0, 0xff, 0xff};

struct Range {
  uint8_t prefix[16];
  size_t prefix_length_in_bits;
};

constexpr Range kReservedIPv4Ranges[] = {
    {{0, 0, 0, 0}, 8},     {{10, 0, 0, 0}, 8},      {{100, 64, 0, 0}, 10},
    {{127, 0, 0, 0}, 8},   {{169, 254, 0, 0}, 16},  {{172, 16, 0, 0}, 12},
    {{192, 0, 2, 0}, 24},  {{192, 88, 99, 0}, 24},  {{192, 168, 0, 0}, 16},
    {{198, 18, 0, 0}, 15}, {{198, 51, 100, 0}, 24}, {{203, 0, 113, 0}, 24},
    {{224, 0, 0, 0}, 3},
};

// A 3-bit prefix of 0x20 covers first bytes 0x20 to 0x3f; 0xff is multicast.
constexpr Range kPublicIPv6Ranges[] = {
    {{0x20}, 3},
    {{0xff}, 8},
};

// Whether the first |bits| bits of |a| and |b| agree. Both hold at least
// ceil(bits / 8) bytes.
bool PrefixBitsMatch(const uint8_t* a, const uint8_t* b, size_t bits) {
  size_t whole_bytes = bits / 8;
  if (std::memcmp(a, b, whole_bytes) != 0) return false;
  size_t rest = bits % 8;
  // Returning here avoids reading one byte past the address: 128 bits would index byte 16.
  if (rest == 0) return true;
  uint8_t mask = static_cast<uint8_t>(0xff << (8 - rest));
  return (a[whole_bytes] & mask) == (b[whole_bytes] & mask);
}

bool InRange(const IPAddress& address, const Range& range) {
  return PrefixBitsMatch(address.bytes().data(), range.prefix,
                         range.prefix_length_in_bits);
}

bool IsPublicIPv4(const IPAddress& address) {
  return std::none_of(
      std::begin(kReservedIPv4Ranges), std::end(kReservedIPv4Ranges),
      [&](const Range& range) { return InRange(address, range); });
}

}  // namespace

IPAddressBytes::IPAddressBytes(const uint8_t* data, size_t size) {
  Assign(data, size);
}

void IPAddressBytes::Assign(const uint8_t* data, size_t size) {
  CHECK_LE(size, kMaxSize);
  // Bytes beyond the new size keep their old values, so comparisons must stop at size_. Size 0
  // skips the copy, which allows a null pointer.
  if (size > 0) std::memcpy(bytes_.data(), data, size);
  size_ = static_cast<uint8_t>(size);
}

bool IPAddressBytes::operator==(const IPAddressBytes& other) const {
  // The size test comes first because std::equal reads as many bytes from other as this address
  // has.
  return size_ == other.size_ && std::equal(begin(), end(), other.begin());
}

bool IPAddressBytes::operator<(const IPAddressBytes& other) const {
  if (size_ != other.size_) return size_ < other.size_;
  return std::lexicographical_compare(begin(), end(), other.begin(),
                                      other.end());
}

IPAddress::IPAddress(const uint8_t* data, size_t size) : bytes_(data, size) {}

IPAddress::IPAddress(std::span<const uint8_t> bytes)
    : bytes_(bytes.data(), bytes.size()) {}

IPAddress::IPAddress(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  const uint8_t bytes[] = {b0, b1, b2, b3};
  bytes_.Assign(bytes, 4);
}

IPAddress IPAddress::IPv4Localhost() { return IPAddress(127, 0, 0, 1); }

IPAddress IPAddress::IPv6Localhost() {
  IPAddress address = IPv6AllZeros();
  address.bytes_[15] = 1;
  return address;
}

IPAddress IPAddress::AllZeros(size_t size) {
  const uint8_t zeros[IPAddressBytes::kMaxSize] = {};
  return IPAddress(zeros, size);
}

IPAddress IPAddress::IPv4AllZeros() { return AllZeros(kIPv4AddressSize); }

IPAddress IPAddress::IPv6AllZeros() { return AllZeros(kIPv6AddressSize); }

bool IPAddress::IsZero() const {
  // std::all_of is true for an empty range, so emptiness is ruled out first.
  return !empty() && std::all_of(bytes_.begin(), bytes_.end(),
                                 [](uint8_t b) { return b == 0; });
}

bool IPAddress::IsLoopback() const {
  if (IsIPv4()) return bytes_[0] == 127;
  if (IsIPv6()) return *this == IPv6Localhost();
  return false;
}

bool IPAddress::IsIPv4MappedIPv6() const {
  return IsIPv6() && std::equal(std::begin(kIPv4MappedPrefix),
                                std::end(kIPv4MappedPrefix), bytes_.begin());
}

bool IPAddress::IsLinkLocal() const {
  if (IsIPv4()) return bytes_[0] == 169 && bytes_[1] == 254;
  if (IsIPv4MappedIPv6()) {
    // The converted address is IPv4, so this recursion goes one level deep.
    return ConvertIPv4MappedIPv6ToIPv4(*this).IsLinkLocal();
  }
  // Tests for fe80::/10: the top two bits of the second byte must be 10, which allows 0x80 to
  // 0xbf.
  if (IsIPv6()) return bytes_[0] == 0xfe && (bytes_[1] & 0xc0) == 0x80;
  return false;
}

bool IPAddress::IsPublic() const {
  if (IsIPv4()) return IsPublicIPv4(*this);
  if (IsIPv6()) {
    for (const Range& range : kPublicIPv6Ranges) {
      if (InRange(*this, range)) return true;
    }
    // A mapped address starts with a zero byte and so matches neither range above.
    if (IsIPv4MappedIPv6()) {
      return IsPublicIPv4(ConvertIPv4MappedIPv6ToIPv4(*this));
    }
    return false;
  }
  return true;
}

bool IPAddress::AssignFromIPLiteral(std::string_view text) {
  // Cleared before parsing, so that each failing return leaves the address empty.
  bytes_ = IPAddressBytes();
  uint8_t bytes[16];
  if (text.find(':') == std::string_view::npos) {
    if (ParseIPv4Literal(text, bytes) != HostFamily::kIPv4) return false;
    bytes_.Assign(bytes, kIPv4AddressSize);
    return true;
  }
  // ParseIPv6Literal is given the bracketed form, while callers pass the text without brackets.
  std::string bracketed = "[" + std::string(text) + "]";
  if (!ParseIPv6Literal(bracketed, bytes)) return false;
  bytes_.Assign(bytes, kIPv6AddressSize);
  return true;
}

std::string IPAddress::ToString() const {
  if (IsIPv4()) return IPv4LiteralToString(bytes_.data());
  if (IsIPv6()) return IPv6LiteralToString(bytes_.data());
  return std::string();
}

IPAddress ConvertIPv4ToIPv4MappedIPv6(const IPAddress& address) {
  DCHECK(address.IsIPv4());
  uint8_t bytes[16] = {};
  std::copy(std::begin(kIPv4MappedPrefix), std::end(kIPv4MappedPrefix), bytes);
  std::copy(address.bytes().begin(), address.bytes().end(), bytes + 12);
  return IPAddress(bytes, 16);
}

IPAddress ConvertIPv4MappedIPv6ToIPv4(const IPAddress& address) {
  DCHECK(address.IsIPv4MappedIPv6());
  return IPAddress(address.bytes().data() + 12, 4);
}

bool IPAddressMatchesPrefix(const IPAddress& address, const IPAddress& prefix,
                            size_t prefix_length_in_bits) {
  // The prefix often comes from outside input (certificate name
  // constraints): refuse what does not fit rather than read past the bytes.
  if (!address.IsValid() || !prefix.IsValid() ||
      prefix_length_in_bits > prefix.size() * 8) {
    return false;
  }
  if (address.size() == prefix.size()) {
    return PrefixBitsMatch(address.bytes().data(), prefix.bytes().data(),
                           prefix_length_in_bits);
  }
  // The prefix is IPv6 here, so its length already counts from the start of the mapped form.
  if (address.IsIPv4()) {
    return PrefixBitsMatch(ConvertIPv4ToIPv4MappedIPv6(address).bytes().data(),
                           prefix.bytes().data(), prefix_length_in_bits);
  }
  return PrefixBitsMatch(address.bytes().data(),
                         ConvertIPv4ToIPv4MappedIPv6(prefix).bytes().data(),
                         prefix_length_in_bits + 96);
}

size_t LeadingCommonBits(const IPAddress& a, const IPAddress& b) {
  size_t size = std::min(a.size(), b.size());
  for (size_t i = 0; i < size; ++i) {
    uint8_t diff = a.bytes()[i] ^ b.bytes()[i];
    if (diff == 0) continue;
    size_t bits = i * 8;
    while ((diff & 0x80) == 0) {
      ++bits;
      diff <<= 1;
    }
    return bits;
  }
  return size * 8;
}

size_t MaskPrefixLength(const IPAddress& mask) {
  uint8_t all_ones[IPAddressBytes::kMaxSize];
  std::memset(all_ones, 0xff, sizeof(all_ones));
  return LeadingCommonBits(mask, IPAddress(all_ones, mask.size()));
}

}  // namespace net
