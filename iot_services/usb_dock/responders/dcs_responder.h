// DcsResponder: receives the receiver configuration that the tablet pushes
// in chunks (request type 10) and reports how old the last applied one is
// (type 11). The chunks of one push share a request id and must arrive in
// order; the whole configuration is parsed after the last chunk and handed
// to the apply callback (DcsManager::ApplyConfiguration).

#ifndef IOT_SERVICES_USB_DOCK_RESPONDERS_DCS_RESPONDER_H_
#define IOT_SERVICES_USB_DOCK_RESPONDERS_DCS_RESPONDER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "base/time/time.h"
#include "iot_services/usb_dock/link/dock_proto.h"

namespace ondrel {

namespace receiver::proto {
class BaseConfiguration;
}  // namespace receiver::proto

class MessageRouter;

class DcsResponder {
 public:
  using ApplyCallback = base::RepeatingCallback<bool(
      const receiver::proto::BaseConfiguration& config)>;

  // The largest configuration kept: 32 MiB.
  static constexpr size_t kMaxConfigurationSize = 33554432;
  // The age reported before anything was applied: the largest protobuf
  // Duration, about 10,000 years.
  static constexpr int64_t kNeverAppliedAgeSeconds = 315576000000;

  // Must be made on |router|'s sequence; |router| is not owned.
  DcsResponder(MessageRouter* router, ApplyCallback apply_callback);
  DcsResponder(const DcsResponder&) = delete;
  DcsResponder& operator=(const DcsResponder&) = delete;
  ~DcsResponder();

  // Request types 11 and 10.
  void HandleDcsStatusRequest(dock_proto::DockRequest request);
  void HandleDcsPush(dock_proto::DockRequest request);

 private:
  // Forgets the push in progress and gives its memory back.
  void DiscardDownload();
  // Appends |payload|; the caller has checked the size.
  void AppendToDownload(const std::string& payload);
  // The last chunk is in: parses and applies the configuration.
  void FinishDownload(const dock_proto::DockRequest& request);
  void Reply(const char* message_name, dock_proto::DockResponse response);
  // |router| spaces the failure lines of every responder.
  static void OnDcsResponseSent(MessageRouter* router,
                                const char* message_name,
                                const std::string& request_id,
                                uint64_t sequence_number, bool success);

  // Monotonic: the tablet sets the wall clock.
  std::optional<base::TimeTicks> last_applied_;
  std::string download_request_id_;
  // The configuration received so far; its size is the next expected
  // offset.
  std::string download_;
  MessageRouter* const router_;
  const ApplyCallback apply_callback_;
  base::WeakPtrFactory<DcsResponder> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_RESPONDERS_DCS_RESPONDER_H_
