/*
 * Keeps signatures of one key blob in a least-recently-used map from signed bytes to signature.
 * Each method takes the lock for its whole run.
 */
#include "sdk/quillo_auth/signature_cache.h"

#include "base/no_destructor.h"

namespace ondrel {

// static
SignatureCache& SignatureCache::Get() {
  static base::NoDestructor<SignatureCache> cache;
  return *cache;
}

SignatureCache::SignatureCache() : entries_(kCapacity) {}
SignatureCache::~SignatureCache() = default;

std::string SignatureCache::Get(const std::string& key_blob,
                                const std::string& bytes) {
  base::AutoLock lock(lock_);
  if (key_blob != current_key_) return std::string();
  // A hit also becomes the most recent entry, so even reading changes the map and needs the lock.
  auto it = entries_.Get(bytes);
  return it == entries_.end() ? std::string() : it->second;
}

void SignatureCache::Put(const std::string& key_blob, const std::string& bytes,
                         const std::string& signature) {
  base::AutoLock lock(lock_);
  if (key_blob != current_key_) {
    current_key_ = key_blob;
    // Entries are keyed by |bytes| alone; without this, a signature of the old key would be
    // returned for the new one.
    entries_.Clear();
  }
  entries_.Put(bytes, std::string(signature));
}

void SignatureCache::Clear() {
  base::AutoLock lock(lock_);
  current_key_.clear();
  entries_.Clear();
}

}  // namespace ondrel
