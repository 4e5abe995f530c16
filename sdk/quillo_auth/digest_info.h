// The PKCS #1 v1.5 DigestInfo the TEE signs: the DER prefix naming the hash
// (RFC 8017, section 9.2) followed by the digest.

#ifndef SDK_QUILLO_AUTH_DIGEST_INFO_H_
#define SDK_QUILLO_AUTH_DIGEST_INFO_H_

#include <string>
#include <string_view>

namespace ondrel {

// |digest| made with the hash |hash_nid| behind its prefix; empty when the
// hash is unknown or the digest is not of its length.
std::string DigestInfo(int hash_nid, std::string_view digest);

}  // namespace ondrel

#endif  // SDK_QUILLO_AUTH_DIGEST_INFO_H_
