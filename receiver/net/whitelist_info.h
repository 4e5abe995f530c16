// The parsed whitelisting information of the receiver configuration: which
// identification features (flags, headers, a token claim-set template and
// further lists) an application is allowed.

#ifndef RECEIVER_NET_WHITELIST_INFO_H_
#define RECEIVER_NET_WHITELIST_INFO_H_

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "base/values.h"

namespace ondrel {

namespace receiver::proto {
class WhitelistInfo;
}

// Bits of WhitelistInfo::flags.
enum WhitelistingFlag : uint32_t {
  WHITELISTED_FOR_TLS_CLIENT_CERT = 1,
  WHITELISTED_FOR_DEVICE_IDENTIFICATION = 2,
  USE_JWT = 4,
  INCLUDE_CERT_IN_JWT = 8,
  USE_LEGACY_SIGNATURE_AND_JWT = 16,
};

// Bits of WhitelistInfo::headers; 64, 8192, 16384 and 32768 are accepted
// without a name.
enum WhitelistingHeader : uint32_t {
  QUILLO_SERIAL_NUM = 1,
  QUILLO_CERT = 2,
  QUILLO_CERT_CHAIN = 4,
  QUILLO_SIGNATURE = 8,
  QUILLO_SIGNATURE_TIME = 16,
  QUILLO_APP_ID = 32,
  QUILLO_APP_DEVICE_ID = 128,
  QUILLO_PROD = 256,
  QUILLO_JWT = 512,
  QUILLO_PRIVATE_DATA = 1024,
  QUILLO_CKP_MODULUS = 2048,
  QUILLO_CKP_PUBLIC_EXPONENT = 4096,
};

// One of the receiver platform's known extended feature flags.
bool IsKnownExtendedFeatureFlag(int32_t value);

class WhitelistInfo {
 public:
  WhitelistInfo();
  WhitelistInfo(const WhitelistInfo&) = delete;
  WhitelistInfo& operator=(const WhitelistInfo&) = delete;
  ~WhitelistInfo();

  // Resets, then fills from |message|. Unknown values and a malformed
  // template are logged and skipped; nothing fails.
  void ParseFromProto(const receiver::proto::WhitelistInfo& message);
  std::unique_ptr<WhitelistInfo> Clone() const;

  uint32_t flags = 0;  // WhitelistingFlag bits.
  std::set<int32_t> extended_feature_flags;
  std::vector<std::string> list_a;
  int32_t token_lifetime_seconds = 0;
  uint32_t headers = 0;  // WhitelistingHeader bits.
  base::Value::Dict claim_set_template;
  std::string text;
  bool flag_a = false;
  std::vector<std::string> list_b;
  std::vector<int32_t> list_c;
  std::vector<std::string> list_d;
  bool flag_b = false;
};

}  // namespace ondrel

#endif  // RECEIVER_NET_WHITELIST_INFO_H_
