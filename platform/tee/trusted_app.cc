/*
 * Compares the requested UUID with the three installed ones and creates a new application for the
 * match, owned by the caller; an unknown UUID gives null. The signing application gets no
 * settings, as its key arrives with each command.
 */
#include "platform/tee/trusted_app.h"

#include <cstring>

#include "platform/tee/tee_standin_control.h"

namespace tee_standin {
namespace {

bool SameUuid(const TEEC_UUID& a, const TEEC_UUID& b) {
  return a.timeLow == b.timeLow && a.timeMid == b.timeMid &&
         a.timeHiAndVersion == b.timeHiAndVersion &&
         std::memcmp(a.clockSeqAndNode, b.clockSeqAndNode,
                     sizeof(a.clockSeqAndNode)) == 0;
}

}  // namespace

std::unique_ptr<TrustedApp> CreateTrustedApp(const TEEC_UUID& uuid,
                                             const Settings& settings) {
  if (SameUuid(uuid, kSigningAppUuid)) return CreateSigningApp();
  if (SameUuid(uuid, kPairingAppUuid)) return CreatePairingApp(settings);
  if (SameUuid(uuid, kStreamingAppUuid)) return CreateStreamingApp(settings);
  return nullptr;
}

}  // namespace tee_standin
