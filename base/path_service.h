// The process-wide registry of well-known paths by integer key.
//
// Providers answer for a key range; the most recently registered provider
// whose range holds the key is asked first, the base provider (BasePathKey)
// last. Answers are not cached, so a provider that reads the environment
// sees its current value.

#ifndef BASE_PATH_SERVICE_H_
#define BASE_PATH_SERVICE_H_

#include "base/base_paths.h"
#include "base/files/file_path.h"

namespace base {

class PathService {
 public:
  // Returns true and sets |*path| when some provider (or an override)
  // answers for |key|.
  static bool Get(int key, FilePath* path);
  // As Get, but the key must resolve (fatal otherwise).
  static FilePath CheckedGet(int key);

  // Answers |key| with |path| from now on, ahead of every provider.
  // Returns false for an empty path.
  static bool Override(int key, const FilePath& path);
  static bool RemoveOverrideForTests(int key);

  // A provider returns false for keys it does not provide.
  using ProviderFunc = bool (*)(int key, FilePath* result);
  // Registers |provider| for keys in [key_start, key_end). Registering the
  // same function twice is ignored.
  static void RegisterProvider(ProviderFunc provider, int key_start,
                               int key_end);
};

}  // namespace base

#endif  // BASE_PATH_SERVICE_H_
