// The last signatures made with the current device key blob, so that
// signing the same bytes again spares a TEE call.

#ifndef SDK_QUILLO_AUTH_SIGNATURE_CACHE_H_
#define SDK_QUILLO_AUTH_SIGNATURE_CACHE_H_

#include <string>

#include "base/containers/lru_cache.h"
#include "base/synchronization/lock.h"

namespace ondrel {

class SignatureCache {
 public:
  static constexpr size_t kCapacity = 10;

  // The process-wide cache.
  static SignatureCache& Get();

  SignatureCache();
  SignatureCache(const SignatureCache&) = delete;
  SignatureCache& operator=(const SignatureCache&) = delete;
  ~SignatureCache();

  // Empty when |key_blob| is not the current key or |bytes| is not cached.
  std::string Get(const std::string& key_blob, const std::string& bytes);
  // A new key blob empties the cache first.
  void Put(const std::string& key_blob, const std::string& bytes,
           const std::string& signature);
  void Clear();

 private:
  base::Lock lock_;
  std::string current_key_;
  base::LRUCache<std::string, std::string> entries_;
};

}  // namespace ondrel

#endif  // SDK_QUILLO_AUTH_SIGNATURE_CACHE_H_
