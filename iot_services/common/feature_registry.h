// The program's feature definitions: nine built-in ones and the registry
// of features keyed by stable identifiers.

#ifndef IOT_SERVICES_COMMON_FEATURE_REGISTRY_H_
#define IOT_SERVICES_COMMON_FEATURE_REGISTRY_H_

#include <map>
#include <string>
#include <vector>

#include "base/feature_list.h"

namespace ondrel {

extern const base::Feature kAllowUserMediaAccess;
extern const base::Feature kEnableQuic;
extern const base::Feature kEnableTripleBuffer720;
extern const base::Feature kEnableSingleBuffer;
extern const base::Feature kDisableIdleSocketsCloseOnMemoryPressure;
extern const base::Feature kEnableGeneralAudienceBrowsing;
extern const base::Feature kEnableSideGesturePassThrough;
extern const base::Feature kEnableGlentAudioManagerKestrix;
extern const base::Feature kEnableQuilloAudioOutputDevice;

// Registry entry; the network utilities read it.
extern const base::Feature& kEnforcePeerFilterPublicAddress;

// The registry: key ("feature_" and a stable identifier) → definition.
// Built when the program is loaded and kept until it exits.
const std::map<std::string, const base::Feature*>& GetFeatureRegistry();

// Every registry entry, in ascending key order.
std::vector<const base::Feature*> GetRegisteredFeatures();

// The built-in definitions, then the registered ones.
const std::vector<const base::Feature*>& GetFeatures();

}  // namespace ondrel

#endif  // IOT_SERVICES_COMMON_FEATURE_REGISTRY_H_
