/*
 * Builds the DockRequests of a scripted tablet without sending them or remembering any numbers:
 * ids and sequence numbers come from the caller. A request takes one of two shapes, with its
 * content either directly in the DockRequest or in a DovrelDockRequest that WithVendor packs into
 * the vendor part. Images and configurations are cut up by Chunks and become one request per
 * piece, numbered upwards from the first sequence number, so a caller that goes on under the same
 * id must continue after the last number used.
 */
#include "testing/dockd/tablet_requests.h"

#include <openssl/sha.h>

#include <algorithm>

#include "base/base64.h"
#include "google/protobuf/timestamp.pb.h"

namespace ondrel::testing {
namespace {

// PackFrom stores |inner| serialized together with its type name, so the caller's message is no
// longer needed afterwards.
dock_proto::DockRequest WithVendor(const dock_proto::DovrelDockRequest& inner,
                                   const std::string& id,
                                   uint64_t sequence_number) {
  dock_proto::DockRequest request;
  request.mutable_vendor_request()->PackFrom(inner);
  request.set_request_id(id);
  request.set_sequence_number(sequence_number);
  return request;
}

// |bytes| in pieces of at most |chunk_size| (at least one piece).
std::vector<std::string> Chunks(const std::string& bytes, size_t chunk_size) {
  std::vector<std::string> chunks;
  // A size of 0 would never advance |offset| and the loop would not end, so it counts as 1.
  chunk_size = std::max<size_t>(chunk_size, 1);
  size_t offset = 0;
  // The body runs before the test so that empty input still gives one empty piece, which can carry
  // the last-chunk flag. Ten bytes by 4 give pieces of 4, 4 and 2; eight give exactly two, as the
  // loop stops once |offset| reaches the size.
  do {
    chunks.push_back(bytes.substr(offset, chunk_size));
    offset += chunk_size;
  } while (offset < bytes.size());
  return chunks;
}

}  // namespace

const std::vector<std::string>& RequestKinds() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid. Each name needs its branch in MakeRequest, or a script that uses a listed name gets
  // nothing.
  static const std::vector<std::string> kinds = {
      "status",
      "system_information",
      "set_timestamp",
      "empty",
      "listening",
      "listening_internet",
      "connection_listening",
      "connection_listening_internet_authenticated",
      "configuration_request",
      "identity",
      "ota_state",
      "ota_halt",
      "dcs_status",
      "dovrel_status",
      "feedback",
      "foreign"};
  return kinds;
}

std::optional<dock_proto::DockRequest> MakeRequest(const std::string& kind,
                                                   const std::string& id,
                                                   uint64_t sequence_number) {
  dock_proto::DockRequest request;
  dock_proto::DovrelDockRequest inner;
  // True while the content goes into |inner|. Branches that fill |request| directly must clear it,
  // because WithVendor starts from a new request and whatever |request| holds would be lost.
  bool vendor = true;
  if (kind == "status") {
    // Calling the mutable accessor is enough to make the sub-message present, even with no field
    // set. The other bare mutable calls below rely on this too.
    request.mutable_status_request();
    vendor = false;
  } else if (kind == "system_information") {
    request.mutable_system_information_request();
    vendor = false;
  } else if (kind == "set_timestamp") {
    // A constant instead of the clock, so the request is the same in every run.
    request.mutable_set_timestamp()->mutable_target_time()->set_seconds(
        1700000000);
    vendor = false;
  } else if (kind == "empty") {
    // Leaves a request with an id and a sequence number but no content.
    vendor = false;
  } else if (kind == "listening") {
    inner.set_host_connection_status(dock_proto::CONNECTION_LISTENING);
  } else if (kind == "listening_internet") {
    inner.set_host_connection_status(
        dock_proto::CONNECTION_LISTENING_AND_INTERNET);
  } else if (kind == "connection_listening") {
    // Carries the same status value as "listening", but inside the connection_status message
    // instead of the field directly on |inner|.
    inner.mutable_connection_status()->set_host_connection_status(
        dock_proto::CONNECTION_LISTENING);
  } else if (kind == "connection_listening_internet_authenticated") {
    inner.mutable_connection_status()->set_host_connection_status(
        dock_proto::CONNECTION_LISTENING_AND_INTERNET);
    inner.mutable_connection_status()->set_authenticated(true);
  } else if (kind == "configuration_request") {
    inner.mutable_dovrel_configuration_request();
  } else if (kind == "identity") {
    inner.mutable_dock_identity_request();
  } else if (kind == "ota_state") {
    inner.mutable_ota_state_request();
  } else if (kind == "ota_halt") {
    inner.mutable_ota_halt();
  } else if (kind == "dcs_status") {
    inner.mutable_dcs_status_request();
  } else if (kind == "dovrel_status") {
    inner.mutable_dovrel_status_request();
  } else if (kind == "feedback") {
    // The request id doubles as the feedback id.
    inner.mutable_feedback_request()->set_feedback_uuid(id);
  } else if (kind == "foreign") {
    // A well-formed message of a type other than DovrelDockRequest in the vendor part. It is
    // packed here and not through WithVendor, which takes only that type.
    google::protobuf::Timestamp foreign;
    foreign.set_seconds(1);
    request.mutable_vendor_request()->PackFrom(foreign);
    vendor = false;
  } else {
    return std::nullopt;
  }
  if (vendor) return WithVendor(inner, id, sequence_number);
  request.set_request_id(id);
  request.set_sequence_number(sequence_number);
  return request;
}

dock_proto::DockRequest MakeStatusRequest(const std::string& id,
                                          uint64_t sequence_number,
                                          uint64_t seconds_since_activity) {
  dock_proto::DockRequest request;
  // Set even when the value is 0, while the "status" kind of MakeRequest leaves the field unset.
  request.mutable_status_request()->set_seconds_since_activity(
      seconds_since_activity);
  request.set_request_id(id);
  request.set_sequence_number(sequence_number);
  return request;
}

dock_proto::DockRequest MakeAuthenticationRequest(const std::string& id,
                                                  uint64_t sequence_number,
                                                  const std::string& nonce) {
  dock_proto::DovrelDockRequest inner;
  inner.mutable_authentication_request()->set_nonce(nonce);
  return WithVendor(inner, id, sequence_number);
}

dock_proto::DockRequest MakeSetTimeRequest(const std::string& id,
                                           uint64_t sequence_number,
                                           int64_t seconds,
                                           const std::string& zone) {
  dock_proto::DockRequest request;
  request.mutable_set_timestamp()->mutable_target_time()->set_seconds(seconds);
  // An empty zone leaves the field unset, so the request differs from one that names an empty
  // zone.
  if (!zone.empty()) request.mutable_set_timestamp()->set_timezone(zone);
  request.set_request_id(id);
  request.set_sequence_number(sequence_number);
  return request;
}

std::optional<dock_proto::DockRequest> MakeConfigurationSetRequest(
    const std::string& id, uint64_t sequence_number,
    const std::string& setting, const std::string& value) {
  dock_proto::DovrelDockRequest inner;
  // Points into |inner|, so what is set through it is packed by WithVendor at the end.
  dock_proto::DovrelDockConfigurationSetRequest* set =
      inner.mutable_dovrel_configuration_set_request();
  // Only these exact spellings count: "True" or "1" for a boolean setting falls through to the
  // empty result. vrd_id ignores this flag and takes any text, "true" and "" included.
  const bool is_bool = value == "true" || value == "false";
  if (setting == "opted_in" && is_bool) {
    set->set_opted_in(value == "true");
  } else if (setting == "setup_completed" && is_bool) {
    set->set_setup_completed(value == "true");
  } else if (setting == "vrd_id") {
    set->set_vrd_id(value);
  } else {
    return std::nullopt;
  }
  return WithVendor(inner, id, sequence_number);
}

dock_proto::DockRequest MakeFeedbackRequest(const std::string& id,
                                            uint64_t sequence_number,
                                            const std::string& uuid) {
  dock_proto::DovrelDockRequest inner;
  // |uuid| is independent of the request id here, unlike the "feedback" kind, which uses the id
  // for both.
  inner.mutable_feedback_request()->set_feedback_uuid(uuid);
  return WithVendor(inner, id, sequence_number);
}

dock_proto::DockRequest MakeMetricsStatus(const std::string& id,
                                          uint64_t sequence_number,
                                          uint64_t index, bool success) {
  dock_proto::DovrelDockRequest inner;
  inner.mutable_metrics_status()->set_index(index);
  inner.mutable_metrics_status()->set_success(success);
  return WithVendor(inner, id, sequence_number);
}

std::vector<dock_proto::DockRequest> MakeOtaPushRequests(
    const std::string& id, uint64_t first_sequence_number,
    const std::string& image, size_t chunk_size,
    const OtaPushOptions& options) {
  // SHA1 writes its bytes straight into this string, so it must have the full digest length
  // beforehand.
  std::string digest(SHA_DIGEST_LENGTH, '\0');
  // Taken over the whole image before it is cut, so the digest does not depend on |chunk_size|.
  SHA1(reinterpret_cast<const uint8_t*>(image.data()), image.size(),
       reinterpret_cast<uint8_t*>(digest.data()));
  // Inverting every bit of one byte always changes it (0x3A becomes 0xC5) and keeps the length, so
  // the digest is well-formed but does not match. It shows only when with_sha1 is set as well,
  // since otherwise no digest is sent.
  if (options.wrong_sha1) digest[0] = static_cast<char>(digest[0] ^ 0xFF);

  const std::vector<std::string> chunks = Chunks(image, chunk_size);
  std::vector<dock_proto::DockRequest> requests;
  for (size_t i = 0; i < chunks.size(); ++i) {
    dock_proto::DovrelDockRequest inner;
    dock_proto::OtaPush* push = inner.mutable_ota_push();
    push->set_payload(chunks[i]);
    // Ten bytes by 4 make three chunks, and only i = 2 gets the flag. A single chunk is first and
    // last at once.
    push->set_last_chunk(i + 1 == chunks.size());
    // These settings concern the whole transfer, so they travel once, with the first chunk.
    if (i == 0) {
      push->set_foreground(options.foreground);
      push->set_perform_fdr(options.perform_fdr);
      if (options.with_sha1) push->set_complete_sha1(base::Base64Encode(digest));
    }
    // Starting from 5, three chunks are numbered 5, 6 and 7. They carry no offset, so their place
    // in the image shows only in this order.
    requests.push_back(WithVendor(inner, id, first_sequence_number + i));
  }
  // Drops the one request with the last-chunk flag. There is at least one request to drop, but an
  // image that fits in one chunk leaves the result empty.
  if (options.unfinished) requests.pop_back();
  return requests;
}

std::vector<dock_proto::DockRequest> MakeDcsPushRequests(
    const std::string& id, uint64_t first_sequence_number,
    const std::string& configuration, size_t chunk_size) {
  const std::vector<std::string> chunks = Chunks(configuration, chunk_size);
  std::vector<dock_proto::DockRequest> requests;
  // Bytes of |configuration| in the chunks before the current one.
  uint64_t offset = 0;
  for (size_t i = 0; i < chunks.size(); ++i) {
    dock_proto::DovrelDockRequest inner;
    dock_proto::DcsPush* push = inner.mutable_dcs_push();
    push->set_offset(offset);
    push->set_payload(chunks[i]);
    push->set_last_chunk(i + 1 == chunks.size());
    // Advances by the real size of the piece, after its own offset was set: ten bytes by 4 give
    // offsets 0, 4 and 8. An empty configuration gives one last chunk at offset 0.
    offset += chunks[i].size();
    requests.push_back(WithVendor(inner, id, first_sequence_number + i));
  }
  return requests;
}

}  // namespace ondrel::testing
