/*
 * Generates several hundred feature definitions from one seeded generator, then serves them by
 * key, in key order, or appended to the fixed definitions. A single heap-allocated registry owns
 * the names, the definitions and the key map; the accessors hand out pointers into it, which
 * callers may keep because it is never freed. All random draws share one generator state, so the
 * order of the draws is part of the result.
 */
#include "iot_services/common/feature_registry.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>

#include "base/check.h"
#include "base/no_destructor.h"
#include "base/strings/stringprintf.h"

namespace ondrel {

const base::Feature kAllowUserMediaAccess{"allow_user_media_access",
                                          base::FEATURE_DISABLED_BY_DEFAULT};
const base::Feature kEnableQuic{"enable_quic",
                                base::FEATURE_DISABLED_BY_DEFAULT};
const base::Feature kEnableTripleBuffer720{"enable_triple_buffer_720",
                                           base::FEATURE_DISABLED_BY_DEFAULT};
const base::Feature kEnableSingleBuffer{"enable_single_buffer",
                                        base::FEATURE_DISABLED_BY_DEFAULT};
const base::Feature kDisableIdleSocketsCloseOnMemoryPressure{
    "disable_idle_sockets_close_on_memory_pressure",
    base::FEATURE_DISABLED_BY_DEFAULT};
const base::Feature kEnableGeneralAudienceBrowsing{
    "enable_general_audience_browsing", base::FEATURE_DISABLED_BY_DEFAULT};
const base::Feature kEnableSideGesturePassThrough{
    "enable_side_gesture_pass_through", base::FEATURE_DISABLED_BY_DEFAULT};
const base::Feature kEnableGlentAudioManagerKestrix{
    "enable_glent_audio_manager_kestrix", base::FEATURE_DISABLED_BY_DEFAULT};
const base::Feature kEnableQuilloAudioOutputDevice{
    "enable_quillo_audio_output_device", base::FEATURE_DISABLED_BY_DEFAULT};

namespace {

// The registry's rows are generated from a fixed seed, so every build has
// the same keys, names and default states.
constexpr uint64_t kRegistrySeed = 0x6b657374726978ULL;
constexpr size_t kRegistrySize = 553;
constexpr size_t kEnabledByDefaultCount = 190;
// Row 0 is the peer filter's flag; every 30th row from row 15 uses hyphens
// in its key (18 rows); row 7's key has a two-digit suffix.
constexpr size_t kPeerFilterRow = 0;
// Rows 15, 45, 75 and so on up to 525; the next would be 555, past the last row, 552.
constexpr size_t kFirstHyphenRow = 15;
constexpr size_t kHyphenRowStride = 30;
constexpr size_t kSuffixedRow = 7;

// Advances the state by a fixed step and returns a scrambled copy of it. Adding, removing or
// reordering a call changes every result drawn afterwards.
uint64_t SplitMix64(uint64_t* state) {
  uint64_t z = (*state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A version-4 UUID text from two random words, with |separator| between
// its groups.
std::string MakeUuid(uint64_t* state, char separator) {
  uint64_t high = SplitMix64(state);
  uint64_t low = SplitMix64(state);
  // Bits 12 to 15 become 4, the version digit that opens the third group.
  high = (high & ~0xF000ULL) | 0x4000ULL;
  // The top two bits become binary 10, the UUID variant, so the fourth group starts with 8, 9, a
  // or b.
  low = (low & ~(0xC000ULL << 48)) | (0x8000ULL << 48);
  // The groups print 8, 4, 4, 4 and 12 hex digits; with four separators that makes 36 characters.
  return base::StringPrintf(
      "%08x%c%04x%c%04x%c%04x%c%012llx", static_cast<unsigned>(high >> 32),
      separator, static_cast<unsigned>((high >> 16) & 0xFFFF), separator,
      static_cast<unsigned>(high & 0xFFFF), separator,
      static_cast<unsigned>(low >> 48), separator,
      static_cast<unsigned long long>(low & 0xFFFFFFFFFFFFULL));
}

struct Registry {
  // Definitions point at these names, so they never move.
  std::array<std::string, kRegistrySize> names;
  // Held by pointer so that growing the vector leaves each definition at its address, which the
  // key map and callers hold.
  std::vector<std::unique_ptr<base::Feature>> features;
  std::map<std::string, const base::Feature*> by_key;
  const base::Feature* peer_filter = nullptr;
};

// The shuffle draws 551 numbers before any key is made, then each row draws two. Changing the row
// count therefore changes the shuffle and all the keys, not just the added rows.
Registry* BuildRegistry() {
  auto* registry = new Registry();
  uint64_t state = kRegistrySeed;
  // Which rows are enabled by default: a seeded shuffle of rows 1 to 552
  // (the peer filter's flag stays disabled), the first 190 of it.
  std::vector<bool> enabled(kRegistrySize, false);
  std::vector<size_t> order;
  for (size_t row = 1; row < kRegistrySize; ++row) order.push_back(row);
  // A Fisher-Yates shuffle from the end: position i swaps with one of positions 0 to i. Stopping
  // at 1 also keeps the unsigned index from wrapping below zero.
  for (size_t i = order.size() - 1; i > 0; --i) {
    std::swap(order[i], order[SplitMix64(&state) % (i + 1)]);
  }
  for (size_t i = 0; i < kEnabledByDefaultCount; ++i) enabled[order[i]] = true;

  for (size_t row = 0; row < kRegistrySize; ++row) {
    // The first comparison guards the unsigned subtraction, which would wrap for rows below 15.
    const bool hyphens = row >= kFirstHyphenRow &&
                         (row - kFirstHyphenRow) % kHyphenRowStride == 0;
    std::string key = "feature_" + MakeUuid(&state, hyphens ? '-' : '_');
    if (row == kSuffixedRow) key += "_02";
    // The name must be in its final place before c_str() is taken below, as the definition stores
    // only the pointer. Row 0 still gets a generated key; only its name differs.
    registry->names[row] =
        row == kPeerFilterRow ? "enforce_peer_filter_public_address" : key;
    registry->features.push_back(std::make_unique<base::Feature>(
        base::Feature{registry->names[row].c_str(),
                      enabled[row] ? base::FEATURE_ENABLED_BY_DEFAULT
                                   : base::FEATURE_DISABLED_BY_DEFAULT}));
    const bool inserted =
        registry->by_key.emplace(key, registry->features.back().get()).second;
    // A repeated key would leave a definition unreachable through the map, so it stops the program
    // at load.
    CHECK(inserted) << "Duplicate feature key " << key;
  }
  registry->peer_filter = registry->features[kPeerFilterRow].get();
  return registry;
}

// The function-local static builds the registry for whichever caller comes first, so the load-time
// initialisers below don't depend on one another's order.
Registry& GetRegistry() {
  static Registry* registry = BuildRegistry();
  return *registry;
}

// Built when the program is loaded.
[[maybe_unused]] const Registry& g_registry_at_load = GetRegistry();

}  // namespace

// Bound while the program loads. It refers to the registry's own object, so its address equals the
// pointer found in the key map.
const base::Feature& kEnforcePeerFilterPublicAddress =
    *GetRegistry().peer_filter;

const std::map<std::string, const base::Feature*>& GetFeatureRegistry() {
  return GetRegistry().by_key;
}

// The map iterates in ascending key order, which differs from the order the rows were generated
// in.
std::vector<const base::Feature*> GetRegisteredFeatures() {
  std::vector<const base::Feature*> features;
  for (const auto& [key, feature] : GetFeatureRegistry()) {
    features.push_back(feature);
  }
  return features;
}

const std::vector<const base::Feature*>& GetFeatures() {
  // Built on the first call and never destroyed, so the returned reference stays usable during
  // shutdown. The built-in definitions take indexes 0 to 8, and the registered ones start at 9.
  static const base::NoDestructor<std::vector<const base::Feature*>> features(
      [] {
        std::vector<const base::Feature*> list = {
            &kAllowUserMediaAccess,
            &kEnableQuic,
            &kEnableTripleBuffer720,
            &kEnableSingleBuffer,
            &kDisableIdleSocketsCloseOnMemoryPressure,
            &kEnableGeneralAudienceBrowsing,
            &kEnableSideGesturePassThrough,
            &kEnableGlentAudioManagerKestrix,
            &kEnableQuilloAudioOutputDevice,
        };
        for (const base::Feature* feature : GetRegisteredFeatures()) {
          list.push_back(feature);
        }
        return list;
      }());
  return *features;
}

}  // namespace ondrel
