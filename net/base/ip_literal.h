// The text forms of IP literals, shared by IPAddress and the URL host
// canonicaliser.

#ifndef NET_BASE_IP_LITERAL_H_
#define NET_BASE_IP_LITERAL_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace net {

enum class HostFamily {
  kNeutral,  // Not an IP address.
  kBroken,   // Looks like an IPv4 address but is invalid.
  kIPv4,
  kIPv6,
};

// Parses dotted IPv4 text: one to four components of decimal, octal
// (leading 0) or hexadecimal (0x) numbers, the last filling the remaining
// bytes, with at most one trailing dot. Writes |out| only for kIPv4.
HostFamily ParseIPv4Literal(std::string_view text, uint8_t out[4]);

// Parses a bracketed IPv6 literal ("[...]"). Writes |out| only on success.
bool ParseIPv6Literal(std::string_view text, uint8_t out[16]);

// "a.b.c.d".
std::string IPv4LiteralToString(const uint8_t bytes[4]);
// Lower-case hexadecimal groups with the longest run of two or more zero
// groups contracted to "::".
std::string IPv6LiteralToString(const uint8_t bytes[16]);

}  // namespace net

#endif  // NET_BASE_IP_LITERAL_H_
