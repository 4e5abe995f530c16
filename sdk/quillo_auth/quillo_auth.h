// The daemon's way to the device key: loads the TEE signing library at run
// time and signs with the factory key blob. Without the library every
// signature fails.

#ifndef SDK_QUILLO_AUTH_QUILLO_AUTH_H_
#define SDK_QUILLO_AUTH_QUILLO_AUTH_H_

#include <string>

namespace ondrel {

inline constexpr char kQuilloAuthLibrary[] = "libquillo_auth.so";
inline constexpr char kQuilloAuthPathOverrideSwitch[] =
    "libquillo_auth_path_override";

class QuilloAuth {
 public:
  // True once the library's SignHash is bound; a failed attempt is retried
  // at the next call.
  static bool EnsureInitialized();

  // Signs |bytes| with |key_blob|, from the cache when possible. Calls into
  // the library never overlap within the process.
  static bool SignHash(const std::string& key_blob, const std::string& bytes,
                       std::string* signature);

  // Unbinds and closes the library and empties the cache.
  static void ResetForTesting();
};

}  // namespace ondrel

#endif  // SDK_QUILLO_AUTH_QUILLO_AUTH_H_
