/*
 * Hands out slots from an in-flight limit and, when none is free, returns nothing and logs the
 * refusal if the rate limiter says a line is due.
 */
#include "iot_services/usb_dock/responders/signing_limit.h"

#include <utility>

#include "base/logging.h"
#include "base/time/time.h"

namespace ondrel {

SigningLimit::SigningLimit(std::string request_name)
    : request_name_(std::move(request_name)),
      refusal_log_(base::TimeDelta::FromSeconds(10)) {}

SigningLimit::~SigningLimit() = default;

std::optional<base::InFlightLimit::Slot> SigningLimit::TryAcquire() {
  std::optional<base::InFlightLimit::Slot> slot = in_flight_.TryAcquire();
  size_t held_back = 0;
  // The limiter is asked only after a refusal, so granted requests neither use up the 10 s line
  // nor add to its count.
  if (!slot && refusal_log_.ShouldLog(&held_back)) {
    LOG(WARNING) << "Refusing the " << request_name_ << " request: "
                 << kMaxInFlight << " are being signed (" << held_back
                 << " more refused since the last such line)";
  }
  return slot;
}

}  // namespace ondrel
