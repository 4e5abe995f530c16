// Loads each TEE client library with dlopen, as a host does, and checks
// that it offers exactly its interface under the expected names.

#include <dlfcn.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/tee/tee_client_api.h"
#include "platform/tee/tee_standin_control.h"
#include "platform/tee/test/standin_settings_dir.h"
#include "tee/test/elf_exports.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The expected identity of one library. The names are kept as a set, so their order in the table
// has no effect on the comparison.
struct Library {
  const char* path;
  const char* soname;
  std::set<std::string> exports;
};

// Names starting with _Z are mangled C++ symbols, so a changed parameter type or namespace shows
// up here as one missing and one extra export. The plain names carry no type, and a changed
// signature would pass unnoticed.
const Library kLibraries[] = {
    {QUILLO_AUTH_PATH,
     "libquillo_auth.so",
     {"SignHash", "SignHashCA", "_Z8ToHexStrB5cxx11i",
      "quillo_auth_sign_hash_ca", "teec_ctx", "teec_ctx_deinit",
      "teec_ctx_init", "teec_open_session"}},
    {TAMSEL_AUTH_PATH,
     "libtamsel_auth.so",
     {"teec_ctx",
      "mtx",
      "teec_ctx_init",
      "teec_ctx_deinit",
      "teec_open_session",
      "tamsel_auth_sign_hash_ecdsa_ca",
      "tamsel_auth_get_pairing_code_ca",
      "tamsel_auth_generate_ecc_p256_key_ca",
      "tamsel_auth_get_mmk_ca",
      "tamsel_auth_get_ecdh_secret_ca",
      "SignHashEcdsaCA",
      "SignHashEcdsa",
      "GetPairingCodeCA",
      "GetPairingCode",
      "GenerateEccP256KeyCA",
      "GenerateEccP256Key",
      "GetMmkCA",
      "GetMmk",
      "GetEcdhSecretCA",
      "GetEcdhSecret"}},
    {TEE_PARTAVO_PATH,
     "libtee_partavo.so",
     {"pv_init", "pv_exit", "pv_crypt_get_esn", "pv_crypt_set_raw_key",
      "pv_aes_cbc_encrypt", "pv_aes_cbc_decrypt", "pv_hmac_sha256",
      "pv_aes_kwrap_encrypt", "pv_aes_kwrap_decrypt"}},
    {QUILLO_CRYPTOKEYS_PATH,
     "libquillo_cryptokeys_1.0.so",
     {"_ZN6ondrel21QuilloCryptoKeysShlib16CreateCryptoKeysERKSt6vectorINSt7__"
      "cxx1112basic_stringIcSt11char_traitsIcESaIcEEESaIS7_EE",
      "_ZN6ondrel15QuilloCryptoKeyD0Ev", "_ZN6ondrel15QuilloCryptoKeyD1Ev",
      "_ZN6ondrel15QuilloCryptoKeyD2Ev",
      "_ZNK6ondrel15QuilloCryptoKey9GetOriginB5cxx11Ev",
      "_ZNK6ondrel15QuilloCryptoKey7GetNameB5cxx11Ev",
      "_ZNK6ondrel15QuilloCryptoKey5GetIdB5cxx11Ev",
      "_ZN6ondrel15QuilloCryptoKey13AesCbcDecryptERKNSt7__cxx1112basic_"
      "stringIcSt11char_traitsIcESaIcEEES8_PS6_",
      "_ZN6ondrel15QuilloCryptoKey13AesCbcEncryptERKNSt7__cxx1112basic_"
      "stringIcSt11char_traitsIcESaIcEEES8_PS6_",
      "_ZN6ondrel15QuilloCryptoKey12AesKeyUnwrapERKNSt7__cxx1112basic_"
      "stringIcSt11char_traitsIcESaIcEEEPS6_",
      "_ZN6ondrel15QuilloCryptoKey10AesKeyWrapERKNSt7__cxx1112basic_"
      "stringIcSt11char_traitsIcESaIcEEEPS6_",
      "_ZN6ondrel15QuilloCryptoKey10HmacSha256ERKNSt7__cxx1112basic_"
      "stringIcSt11char_traitsIcESaIcEEEPS6_",
      "_ZN6ondrel15QuilloCryptoKey12ImportRawKeyERKNSt7__cxx1112basic_"
      "stringIcSt11char_traitsIcESaIcEEE",
      "_ZTIN6ondrel15QuilloCryptoKeyE", "_ZTSN6ondrel15QuilloCryptoKeyE"}},
};

TEST(TeeExportsTest, EachLibraryExportsExactlyItsInterface) {
  for (const Library& library : kLibraries) {
    SCOPED_TRACE(library.soname);
    std::optional<tee_test::ElfExports> exports =
        tee_test::ReadElfExports(library.path);
    ASSERT_TRUE(exports);
    EXPECT_EQ(exports->soname, library.soname);
    // Comparing whole sets fails on an extra symbol as well as on a missing one, so a helper that
    // becomes visible by accident is caught too.
    EXPECT_EQ(exports->symbols, library.exports);

    // RTLD_NOW resolves the library's function references at load time, so an unresolved one fails
    // here and not at its first call. RTLD_LOCAL keeps its symbols from serving libraries loaded
    // later in the loop.
    void* handle = dlopen(library.path, RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(handle) << dlerror();
    for (const std::string& name : library.exports) {
      // A lookup through a handle also searches the library's dependencies, so success here shows
      // that the name can be reached, while the set comparison above ties it to this very file.
      EXPECT_TRUE(dlsym(handle, name.c_str())) << name;
    }
    dlclose(handle);
  }
}

// Both libraries export teec_ctx and its helpers under the same names. Even
// loaded into the global scope together, each must keep using its own.
TEST(TeeExportsTest, SigningAndPairingLibrariesKeepTheirContextsApart) {
  tee_standin::StandinSettingsDir dir;
  tee_standin::Reset();
  // The order and RTLD_GLOBAL make this the hard case. The global scope is searched in load order,
  // so a reference to teec_ctx from the signing library would find the pairing library's object
  // first unless it is bound to its own.
  void* pairing = dlopen(TAMSEL_AUTH_PATH, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_TRUE(pairing) << dlerror();
  void* signing = dlopen(QUILLO_AUTH_PATH, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_TRUE(signing) << dlerror();

  using InitFn = TEEC_Result (*)();
  using DeinitFn = void (*)();
  using OpenFn = TEEC_Result (*)(TEEC_Session*, const TEEC_UUID*,
                                 TEEC_Operation*, uint32_t*);
  using SignHashFn = bool (*)(const Bytes&, const Bytes&, Bytes*);
  using GetMmkFn = bool (*)(const Bytes&, const Bytes&, Bytes*);
  // For a variable dlsym returns the address of the object itself, so the test can watch each
  // library's context directly.
  auto* pairing_ctx = static_cast<TEEC_Context*>(dlsym(pairing, "teec_ctx"));
  auto* signing_ctx = static_cast<TEEC_Context*>(dlsym(signing, "teec_ctx"));
  auto pairing_init = reinterpret_cast<InitFn>(dlsym(pairing, "teec_ctx_init"));
  auto pairing_deinit =
      reinterpret_cast<DeinitFn>(dlsym(pairing, "teec_ctx_deinit"));
  auto pairing_open =
      reinterpret_cast<OpenFn>(dlsym(pairing, "teec_open_session"));
  auto signing_init = reinterpret_cast<InitFn>(dlsym(signing, "teec_ctx_init"));
  auto signing_deinit =
      reinterpret_cast<DeinitFn>(dlsym(signing, "teec_ctx_deinit"));
  // Nothing checks these casts against the libraries: the function types declared above must match
  // the exported signatures by hand.
  auto sign_hash = reinterpret_cast<SignHashFn>(dlsym(signing, "SignHash"));
  auto get_mmk = reinterpret_cast<GetMmkFn>(dlsym(pairing, "GetMmk"));
  ASSERT_TRUE(pairing_ctx && signing_ctx && pairing_init && pairing_deinit &&
              pairing_open && signing_init && signing_deinit && sign_hash &&
              get_mmk);
  // Two addresses are needed but prove little by themselves, since both libraries' code could
  // still use the same object. The steps below check which one is really used.
  ASSERT_NE(pairing_ctx, signing_ctx);

  // A pairing context stays open while the signing library signs.
  ASSERT_EQ(pairing_init(), TEEC_SUCCESS);
  // The value of imp serves as the open context's identity; the signing library's is still 0
  // because it has not opened one yet.
  uint64_t pairing_id = pairing_ctx->imp;
  EXPECT_EQ(signing_ctx->imp, 0u);
  // A 1024-bit RSA key gives signatures of 1024 / 8 = 128 bytes, the size expected below.
  Bytes blob =
      tee_standin::MakeDeviceKeyBlob(tee_standin::GenerateRsaPkcs8(1024));
  Bytes signature;
  EXPECT_TRUE(sign_hash(blob, Bytes(35, 1), &signature));
  EXPECT_EQ(signature.size(), 128u);
  // Had signing used the pairing context, its init and deinit would have changed this value. One
  // open context remains, so the signing library also closed the one it opened.
  EXPECT_EQ(pairing_ctx->imp, pairing_id);
  EXPECT_EQ(tee_standin::GetCounters().open_contexts, 1);
  TEEC_Session session = {};
  uint32_t origin = 0;
  TEEC_UUID uuid = tee_standin::kPairingAppUuid;
  // Opening a session shows that the pairing context still works and did not merely keep its
  // value.
  EXPECT_EQ(pairing_open(&session, &uuid, nullptr, &origin), TEEC_SUCCESS);
  TEEC_CloseSession(&session);
  pairing_deinit();

  // And the other way round.
  ASSERT_EQ(signing_init(), TEEC_SUCCESS);
  uint64_t signing_id = signing_ctx->imp;
  Bytes mmk;
  // GetMmk opens and closes a context of its own while the signing one stays open, so the same two
  // checks apply with the roles swapped.
  EXPECT_TRUE(get_mmk({1}, {2}, &mmk));
  EXPECT_EQ(signing_ctx->imp, signing_id);
  EXPECT_EQ(tee_standin::GetCounters().open_contexts, 1);
  signing_deinit();

  EXPECT_EQ(tee_standin::GetCounters().open_contexts, 0);
  EXPECT_EQ(tee_standin::GetCounters().open_sessions, 0);
  // The handles are closed last because the context and function pointers above point into the
  // loaded libraries.
  dlclose(signing);
  dlclose(pairing);
}

}  // namespace
