/*
 * Serialises a system profile, stores it as base64 beside a SHA-1 of the raw bytes, and gives it
 * back only when the two still agree. SaveProfile and ClearProfile change both preferences
 * together, while LoadProfile undoes the save in reverse: decode, compare, parse. The build time
 * and version are a separate pair that the profile methods leave alone.
 */
#include "components/metrics/saved_profile_store.h"

#include <openssl/sha.h>

#include "base/base64.h"
#include "base/strings/string_number_conversions.h"
#include "components/prefs/pref_registry.h"
#include "components/prefs/pref_service.h"
#include "protos/metrics/system_profile.pb.h"

namespace ondrel {
namespace {

std::string Sha1Hex(const std::string& data) {
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const uint8_t*>(data.data()), data.size(), digest);
  return base::HexEncode(digest, sizeof(digest));
}

}  // namespace

SavedProfileStore::SavedProfileStore(PrefService* local_state)
    : local_state_(local_state) {}

// static
void SavedProfileStore::RegisterPrefs(PrefRegistry* registry) {
  registry->RegisterString(kSavedSystemProfilePref, "");
  registry->RegisterString(kSavedSystemProfileHashPref, "");
  registry->RegisterString(kStatsVersionPref, "");
  registry->RegisterInt64(kStatsBuildTimePref, 0);
}

std::string SavedProfileStore::SaveProfile(
    const metrics::SystemProfileProto& profile) {
  std::string serialized;
  if (!profile.SerializeToString(&serialized)) return {};
  // Serialised protobuf bytes need not be valid text, so the preference holds base64. The hash
  // below covers the bytes before encoding, which is why LoadProfile decodes first and compares
  // afterwards.
  local_state_->SetString(kSavedSystemProfilePref,
                          base::Base64Encode(serialized));
  local_state_->SetString(kSavedSystemProfileHashPref, Sha1Hex(serialized));
  return serialized;
}

bool SavedProfileStore::LoadProfile(metrics::SystemProfileProto* profile) {
  const std::string base64 = local_state_->GetString(kSavedSystemProfilePref);
  if (base64.empty()) return false;
  std::string serialized;
  if (!base::Base64Decode(base64, &serialized)) return false;
  if (Sha1Hex(serialized) !=
      local_state_->GetString(kSavedSystemProfileHashPref)) {
    return false;
  }
  // Parsing clears |profile| before filling it, so the caller's message is touched only once the
  // hash has matched; the earlier returns leave it as it was.
  return profile->ParseFromString(serialized);
}

void SavedProfileStore::ClearProfile() {
  local_state_->ClearPref(kSavedSystemProfilePref);
  local_state_->ClearPref(kSavedSystemProfileHashPref);
}

int64_t SavedProfileStore::GetBuildTime() {
  return local_state_->GetInt64(kStatsBuildTimePref);
}

std::string SavedProfileStore::GetVersion() {
  return local_state_->GetString(kStatsVersionPref);
}

void SavedProfileStore::SetBuildTimeAndVersion(int64_t build_time,
                                               const std::string& version) {
  local_state_->SetInt64(kStatsBuildTimePref, build_time);
  local_state_->SetString(kStatsVersionPref, version);
}

}  // namespace ondrel
