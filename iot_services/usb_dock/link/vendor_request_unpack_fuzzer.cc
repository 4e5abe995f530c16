// Unpacking a vendor request with its OTA payload left in place agrees with
// the parser's own unpacking on any bytes: the same verdict and, once the
// payload is put back, the same message.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/check.h"
#include "google/protobuf/stubs/logging.h"
#include "google/protobuf/util/message_differencer.h"
#include "iot_services/usb_dock/link/vendor_request_unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using ondrel::dock_proto::DovrelDockRequest;
  // The parser's complaints about bad input are expected here.
  static const bool silenced = (google::protobuf::SetLogHandler(nullptr), true);
  (void)silenced;

  google::protobuf::Any any;
  any.set_type_url("type.googleapis.com/" +
                   DovrelDockRequest::descriptor()->full_name());
  any.set_value(std::string(reinterpret_cast<const char*>(data), size));
  DovrelDockRequest expected;
  const bool expected_ok = any.UnpackTo(&expected);

  DovrelDockRequest message;
  std::optional<ondrel::PayloadSpan> span;
  CHECK_EQ(ondrel::UnpackVendorRequest(any, &message, &span), expected_ok);
  if (!expected_ok) return 0;
  if (span) {
    CHECK_LE(span->offset, size);
    CHECK_LE(span->size, size - span->offset);
    CHECK(message.ota_push().payload().empty());
    message.mutable_ota_push()->set_payload(
        any.value().substr(span->offset, span->size));
  }
  CHECK(google::protobuf::util::MessageDifferencer::Equals(message, expected));
  return 0;
}
