// The requests a scripted tablet sends: the simple kinds a script names in
// one word, and the ones that carry data (authentication nonce, time and
// zone, OTA images, configuration pushes, feedback, metrics
// acknowledgements).

#ifndef TESTING_DOCKD_TABLET_REQUESTS_H_
#define TESTING_DOCKD_TABLET_REQUESTS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "iot_services/usb_dock/link/dock_proto.h"

namespace ondrel::testing {

// The request kinds a script can send by name, in the order --help lists
// them.
const std::vector<std::string>& RequestKinds();
// A request of |kind| (one of RequestKinds()); nothing for an unknown kind.
std::optional<dock_proto::DockRequest> MakeRequest(const std::string& kind,
                                                   const std::string& id,
                                                   uint64_t sequence_number);

// A status request: the user was last active |seconds_since_activity| ago.
dock_proto::DockRequest MakeStatusRequest(const std::string& id,
                                          uint64_t sequence_number,
                                          uint64_t seconds_since_activity);
dock_proto::DockRequest MakeAuthenticationRequest(const std::string& id,
                                                  uint64_t sequence_number,
                                                  const std::string& nonce);
// |zone| may be empty (the zone is left as it is).
dock_proto::DockRequest MakeSetTimeRequest(const std::string& id,
                                           uint64_t sequence_number,
                                           int64_t seconds,
                                           const std::string& zone);
// A dock configuration setting: |setting| is "opted_in" or
// "setup_completed" (|value| "true" or "false") or "vrd_id" (any text);
// nothing for another setting or value.
std::optional<dock_proto::DockRequest> MakeConfigurationSetRequest(
    const std::string& id, uint64_t sequence_number,
    const std::string& setting, const std::string& value);
dock_proto::DockRequest MakeFeedbackRequest(const std::string& id,
                                            uint64_t sequence_number,
                                            const std::string& uuid);
dock_proto::DockRequest MakeMetricsStatus(const std::string& id,
                                          uint64_t sequence_number,
                                          uint64_t index, bool success);

struct OtaPushOptions {
  bool foreground = false;
  bool perform_fdr = false;
  // Send the image's SHA-1 (Base64) with the first chunk.
  bool with_sha1 = true;
  // Send a wrong SHA-1 instead.
  bool wrong_sha1 = false;
  // Leave out the last chunk: a transfer the tablet never finishes.
  bool unfinished = false;
};
// |image| cut into chunks of at most |chunk_size| bytes (at least one),
// all under |id|, with sequence numbers from |first_sequence_number|; all
// but the last when |options| ask for an unfinished transfer.
std::vector<dock_proto::DockRequest> MakeOtaPushRequests(
    const std::string& id, uint64_t first_sequence_number,
    const std::string& image, size_t chunk_size,
    const OtaPushOptions& options);
// A configuration push: |configuration| in chunks with their offsets.
std::vector<dock_proto::DockRequest> MakeDcsPushRequests(
    const std::string& id, uint64_t first_sequence_number,
    const std::string& configuration, size_t chunk_size);

}  // namespace ondrel::testing

#endif  // TESTING_DOCKD_TABLET_REQUESTS_H_
