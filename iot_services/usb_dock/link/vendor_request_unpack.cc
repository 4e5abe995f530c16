#include "iot_services/usb_dock/link/vendor_request_unpack.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "iot_services/usb_dock/link/dock_stream.h"

namespace ondrel {
namespace {

// DovrelDockRequest.ota_push and OtaPush.payload.
constexpr uint32_t kOtaPushField = 4;
constexpr uint32_t kPayloadField = 2;

constexpr uint32_t kVarint = 0;
constexpr uint32_t kFixed64 = 1;
constexpr uint32_t kLengthDelimited = 2;
constexpr uint32_t kFixed32 = 5;

// Takes a base-128 varint of at most |max_bytes| bytes off the front of
// |in|.
bool ReadVarint(std::string_view* in, size_t max_bytes, uint64_t* value) {
  *value = 0;
  for (size_t i = 0; i < max_bytes && i < in->size(); ++i) {
    const uint8_t byte = static_cast<uint8_t>((*in)[i]);
    *value |= static_cast<uint64_t>(byte & 0x7F) << (7 * i);
    if (!(byte & 0x80)) {
      in->remove_prefix(i + 1);
      return true;
    }
  }
  return false;
}

struct Field {
  uint32_t number = 0;
  uint32_t wire_type = 0;
  std::string_view tag;      // the tag's bytes as they stand
  std::string_view content;  // a length-delimited field's bytes
  std::string_view whole;    // tag and value as they stand
};

// Takes the field at the front of |in|, reading no further than the
// protobuf parser would. False for what is left to the parser itself:
// malformed bytes, field 0, groups and unknown wire types.
bool ReadField(std::string_view* in, Field* field) {
  std::string_view rest = *in;
  uint64_t tag;
  if (!ReadVarint(&rest, 5, &tag) ||
      tag > std::numeric_limits<uint32_t>::max() || (tag >> 3) == 0) {
    return false;
  }
  field->tag = in->substr(0, in->size() - rest.size());
  field->number = static_cast<uint32_t>(tag >> 3);
  field->wire_type = static_cast<uint32_t>(tag & 7);
  uint64_t value;
  switch (field->wire_type) {
    case kVarint:
      if (!ReadVarint(&rest, 10, &value)) return false;
      break;
    case kFixed64:
    case kFixed32: {
      const size_t size = field->wire_type == kFixed64 ? 8 : 4;
      if (rest.size() < size) return false;
      rest.remove_prefix(size);
      break;
    }
    case kLengthDelimited:
      // The parser takes lengths of up to five bytes below 2 GiB.
      if (!ReadVarint(&rest, 5, &value) ||
          value > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()) ||
          value > rest.size()) {
        return false;
      }
      field->content = rest.substr(0, value);
      rest.remove_prefix(value);
      break;
    default:
      return false;
  }
  field->whole = in->substr(0, in->size() - rest.size());
  *in = rest;
  return true;
}

struct Remainder {
  // The value with every payload emptied.
  std::string bytes;
  // The payload the parser keeps: the last one, as every ota_push record
  // merges into the same message.
  std::optional<PayloadSpan> payload;
};

// Nothing unless |value| is a run of ota_push records and nothing else;
// any other value goes to the parser whole. Only payload bytes are taken
// out: they are never looked into, so the rest parses as the whole would.
std::optional<Remainder> CutOutPayloads(std::string_view value) {
  Remainder remainder;
  std::string record;
  std::string_view in = value;
  while (!in.empty()) {
    Field push;
    if (!ReadField(&in, &push) || push.number != kOtaPushField ||
        push.wire_type != kLengthDelimited) {
      return std::nullopt;
    }
    record.clear();
    std::string_view fields = push.content;
    while (!fields.empty()) {
      Field field;
      if (!ReadField(&fields, &field)) return std::nullopt;
      if (field.number == kPayloadField &&
          field.wire_type == kLengthDelimited) {
        remainder.payload = PayloadSpan{
            static_cast<size_t>(field.content.data() - value.data()),
            field.content.size()};
        record.append(field.tag);
        AppendLengthPrefix(0, &record);
      } else {
        record.append(field.whole);
      }
    }
    remainder.bytes.append(push.tag);
    AppendLengthPrefix(record.size(), &remainder.bytes);
    remainder.bytes.append(record);
  }
  return remainder;
}

}  // namespace

bool UnpackVendorRequest(const google::protobuf::Any& any,
                         dock_proto::DovrelDockRequest* message,
                         std::optional<PayloadSpan>* payload) {
  payload->reset();
  const std::optional<Remainder> remainder = CutOutPayloads(any.value());
  if (!remainder || !remainder->payload) return any.UnpackTo(message);
  if (!any.Is<dock_proto::DovrelDockRequest>() ||
      !message->ParseFromString(remainder->bytes)) {
    return false;
  }
  *payload = remainder->payload;
  return true;
}

}  // namespace ondrel
