/*
 * Passes the test controls on to the state behind StandinState::Get(), so a script or latency set
 * here affects later TEE calls made elsewhere in the process. Building a key blob is separate: it
 * depends on its input alone and touches no shared state.
 */
#include "platform/tee/tee_standin_control.h"

#include <algorithm>
#include <iterator>

#include "platform/tee/key_blob.h"
#include "platform/tee/standin_state.h"

namespace tee_standin {

void Reset() { StandinState::Get().Reset(); }

void FailNextCall(Call call, TEEC_Result result, uint32_t origin,
                  std::optional<uint32_t> command) {
  StandinState::Get().AddFailure({call, result, origin, command});
}

void OverrideNextReportedLength(uint32_t command, int param_index,
                                uint32_t length) {
  StandinState::Get().AddLengthOverride({command, param_index, length});
}

void SetLatency(std::chrono::microseconds latency) {
  StandinState::Get().SetLatency(latency);
}

std::vector<CallRecord> CallLog() { return StandinState::Get().CallLog(); }

Counters GetCounters() { return StandinState::Get().GetCounters(); }

std::vector<uint8_t> MakeDeviceKeyBlob(std::span<const uint8_t> pkcs8_der) {
  std::vector<uint8_t> blob(kKeyBlobMagicSize + pkcs8_der.size());
  // The magic fills the first kKeyBlobMagicSize bytes and the DER follows unchanged, so empty
  // input gives the magic alone.
  std::copy(std::begin(kKeyBlobMagic), std::end(kKeyBlobMagic), blob.begin());
  std::copy(pkcs8_der.begin(), pkcs8_der.end(),
            blob.begin() + kKeyBlobMagicSize);
  return blob;
}

}  // namespace tee_standin
