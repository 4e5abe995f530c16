/*
 * Turns the whitelisting message of the receiver configuration into plain fields, bit masks and a
 * parsed JSON template. Parsing clears the object first, then filters the numeric flags through
 * the predicates here and copies the other fields as they are. A clone is an independent copy that
 * includes the template.
 */
#include "receiver/net/whitelist_info.h"

#include <optional>

#include "base/json/json_reader.h"
#include "base/logging.h"
#include "base/strings/log_escape.h"
#include "protos/receiver_configuration.pb.h"

namespace ondrel {

namespace {

// Nesting deeper than this makes the parse fail, and the template is then left empty.
constexpr size_t kClaimSetTemplateMaxDepth = 200;

// Accepts single bits, not combinations: 3 is refused although 1 and 2 are both known.
bool IsKnownWhitelistingFlag(int32_t value) {
  return value == 1 || value == 2 || value == 4 || value == 8 || value == 16;
}

// Every bit up to 32768.
bool IsKnownWhitelistingHeader(int32_t value) {
  // A power of two shares no bit with its predecessor: 64 & 63 is 0, while 3 & 2 is 2. Zero would
  // pass that test as well, so the sign check has to come first; it also keeps the subtraction
  // from overflowing.
  return value > 0 && value <= 32768 && (value & (value - 1)) == 0;
}

}  // namespace

bool IsKnownExtendedFeatureFlag(int32_t value) {
  if (value == 0) return true;
  // Handled before the power-of-two test, which would refuse these values: 1026 & 1025 is 1024.
  if (value >= 1025 && value <= 1039) return value != 1035;
  if (value == 8192) return false;
  return value > 0 && value <= 134217728 && (value & (value - 1)) == 0;
}

WhitelistInfo::WhitelistInfo() = default;
WhitelistInfo::~WhitelistInfo() = default;

void WhitelistInfo::ParseFromProto(
    const receiver::proto::WhitelistInfo& message) {
  // The loops below add to the masks and the set, and a failed template parse writes nothing, so
  // earlier values would survive without this reset.
  flags = 0;
  extended_feature_flags.clear();
  list_a.clear();
  token_lifetime_seconds = 0;
  headers = 0;
  claim_set_template = base::Value::Dict();
  text.clear();
  flag_a = false;
  list_b.clear();
  list_c.clear();
  list_d.clear();
  flag_b = false;

  for (int32_t value : message.whitelisting_flags()) {
    if (IsKnownWhitelistingFlag(value)) {
      flags |= static_cast<uint32_t>(value);
    } else {
      LOG(WARNING) << "Received unknown whitelisting flag: " << value;
    }
  }
  for (int32_t value : message.extended_feature_flags()) {
    if (IsKnownExtendedFeatureFlag(value)) {
      // Kept as a set, not a mask: 1025 would otherwise be indistinguishable from 1024 and 1
      // together.
      extended_feature_flags.insert(value);
    } else {
      LOG(WARNING) << "Unknown extended feature flag: " << value;
    }
  }
  for (int32_t value : message.whitelisting_headers()) {
    if (IsKnownWhitelistingHeader(value)) {
      headers |= static_cast<uint32_t>(value);
    } else {
      LOG(WARNING) << "Received unknown whitelisting header: " << value;
    }
  }
  token_lifetime_seconds = message.expiry_seconds();
  text = message.private_data();
  flag_a = message.flag_8();
  flag_b = message.flag_13();
  list_a.assign(message.texts_2().begin(), message.texts_2().end());
  list_b.assign(message.texts_10().begin(), message.texts_10().end());
  list_c.assign(message.numbers_11().begin(), message.numbers_11().end());
  list_d.assign(message.texts_12().begin(), message.texts_12().end());

  // An absent template stays empty without a log line. Valid JSON that is not a dictionary takes
  // the error branch.
  if (message.has_claim_set_template()) {
    std::optional<base::Value::Dict> parsed = base::JSONReader::ReadDict(
        message.claim_set_template(), base::JSON_PARSE_RFC,
        kClaimSetTemplateMaxDepth);
    if (parsed) {
      claim_set_template = std::move(*parsed);
    } else {
      // The template is the tablet's text.
      LOG(ERROR) << "Could not parse claim_set_template: "
                 << base::EscapeForLog(message.claim_set_template());
    }
  }
}

std::unique_ptr<WhitelistInfo> WhitelistInfo::Clone() const {
  // The copy constructor is deleted, so each field is copied by hand; a new field has to be added
  // here and to the reset in ParseFromProto().
  auto copy = std::make_unique<WhitelistInfo>();
  copy->flags = flags;
  copy->extended_feature_flags = extended_feature_flags;
  copy->list_a = list_a;
  copy->token_lifetime_seconds = token_lifetime_seconds;
  copy->headers = headers;
  copy->claim_set_template = claim_set_template.Clone();
  copy->text = text;
  copy->flag_a = flag_a;
  copy->list_b = list_b;
  copy->list_c = list_c;
  copy->list_d = list_d;
  copy->flag_b = flag_b;
  return copy;
}

}  // namespace ondrel
