/*
 * Binds the signing library with dlopen and dlsym on first use and sends signing requests through
 * it, with a signature cache in front. The binding is a process-wide static guarded by one lock,
 * which each public method takes before it touches the binding or the cache. SignHash binds if
 * needed, asks the cache, and calls the library only on a miss.
 */
#include "sdk/quillo_auth/quillo_auth.h"

#include <dlfcn.h>

#include <cstdint>
#include <vector>

#include "base/command_line.h"
#include "base/logging.h"
#include "base/no_destructor.h"
#include "base/synchronization/lock.h"
#include "sdk/quillo_auth/signature_cache.h"

namespace ondrel {

namespace {

using SignHashFunction = bool (*)(const std::vector<uint8_t>&,
                                  const std::vector<uint8_t>&,
                                  std::vector<uint8_t>*);

// |functions| runs parallel to |symbols|: entry i is the address of symbol i. It is filled only
// when every symbol was found.
struct Module {
  std::vector<const char*> symbols;
  std::vector<void*> functions;
  void* handle = nullptr;
  bool loaded = false;
};

// Two groups, so that a library offering just SignHash is still usable.
struct Binding {
  Module common{{"SignHash"}};
  Module model_based{{"GenerateDeviceKeyAndCert", "GetModelCertChain"}};
};

// One lock over binding and every library call: the library keeps one
// process-wide TEE context per call, and two signing threads exist.
base::Lock& LibraryLock() {
  // Never destroyed, so a thread still signing at process exit finds a valid lock.
  static base::NoDestructor<base::Lock> lock;
  return *lock;
}

Binding& GetBinding() {
  static base::NoDestructor<Binding> binding;
  return *binding;
}

std::string OverridePath() {
  return base::CommandLine::ForCurrentProcessOrEmpty().GetSwitchValueASCII(
      kQuilloAuthPathOverrideSwitch);
}

// The first path that opens decides. If that library lacks a symbol, binding fails without trying
// the later paths.
bool BindModule(const std::vector<std::string>& paths, Module* module) {
  void* handle = nullptr;
  for (const std::string& path : paths) {
    handle = dlopen(path.c_str(), RTLD_LAZY);
    if (handle) break;
    VLOG(1) << "dlopen(" << path << ") failed.";
    const char* error = dlerror();
    VLOG(1) << "dlerror() says:\n" << (error ? error : "");
  }
  if (!handle) return false;

  std::vector<void*> functions;
  bool all_found = true;
  for (const char* symbol : module->symbols) {
    // Clears an older error, so that the text logged below belongs to this lookup.
    dlerror();
    void* function = dlsym(handle, symbol);
    if (!function) {
      const char* error = dlerror();
      VLOG(1) << "Couldn't load " << symbol << ", dlerror() says:\n"
              << (error ? error : "");
      // The loop goes on, so that the log names every missing symbol.
      all_found = false;
    }
    functions.push_back(function);
  }
  if (!all_found) {
    // Gives back the reference from dlopen; |module| is still unchanged and can be bound again
    // later.
    dlclose(handle);
    return false;
  }
  module->functions = std::move(functions);
  module->handle = handle;
  module->loaded = true;
  return true;
}

void UnbindModule(Module* module) {
  if (module->handle) dlclose(module->handle);
  module->handle = nullptr;
  module->functions.clear();
  module->loaded = false;
}

// The caller must hold LibraryLock(). The lock is not recursive, which is why SignHash calls this
// and not EnsureInitialized.
bool EnsureInitializedLocked() {
  Binding& binding = GetBinding();
  // Only the common group counts: once it is bound, a missing model-based group is not looked for
  // again.
  if (binding.common.loaded) return true;

  std::vector<std::string> paths;
  const std::string override_path = OverridePath();
  if (!override_path.empty()) {
    LOG(INFO) << "QuilloAuth: init with override library: " << override_path;
    // Goes ahead of the default library, which remains the fallback if the override cannot be
    // opened.
    paths.push_back(override_path);
  }
  LOG(INFO) << "QuilloAuth: init with library: " << kQuilloAuthLibrary;
  paths.push_back(kQuilloAuthLibrary);

  if (!BindModule(paths, &binding.common)) {
    LOG(ERROR) << "QuilloAuth: common module initialization failed.";
    return false;
  }
  LOG(INFO) << "QuilloAuth: common module initialization successful.";
  // Opens the library a second time; dlopen counts references, so each module closes its own
  // handle.
  if (BindModule(paths, &binding.model_based)) {
    LOG(INFO) << "QuilloAuth: model-based module initialization successful.";
  } else {
    LOG(WARNING) << "QuilloAuth: model-based module not available.";
  }
  return true;
}

}  // namespace

// static
bool QuilloAuth::EnsureInitialized() {
  base::AutoLock lock(LibraryLock());
  return EnsureInitializedLocked();
}

// static
bool QuilloAuth::SignHash(const std::string& key_blob,
                          const std::string& bytes, std::string* signature) {
  base::AutoLock lock(LibraryLock());
  // Returns before |signature| is touched, unlike a failure of the library call, which leaves it
  // empty.
  if (!EnsureInitializedLocked()) {
    LOG(ERROR) << "SignHash: EnsureInitialized failed.";
    return false;
  }
  *signature = SignatureCache::Get().Get(key_blob, bytes);
  if (!signature->empty()) return true;

  const std::vector<uint8_t> key(key_blob.begin(), key_blob.end());
  const std::vector<uint8_t> data(bytes.begin(), bytes.end());
  std::vector<uint8_t> result;
  // Index 0 is "SignHash", the sole entry of the common symbols; the cast must match the library's
  // signature.
  auto sign_hash =
      reinterpret_cast<SignHashFunction>(GetBinding().common.functions[0]);
  const bool ok = sign_hash(key, data, &result);
  signature->clear();
  if (!ok) return false;
  signature->assign(result.begin(), result.end());
  // An empty result is not stored, because the cache returns an empty string to mean a miss.
  if (!signature->empty()) SignatureCache::Get().Put(key_blob, bytes, *signature);
  return true;
}

// static
void QuilloAuth::ResetForTesting() {
  base::AutoLock lock(LibraryLock());
  UnbindModule(&GetBinding().common);
  UnbindModule(&GetBinding().model_based);
  SignatureCache::Get().Clear();
}

}  // namespace ondrel
