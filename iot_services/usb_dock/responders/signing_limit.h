// SigningLimit: the bound on a signing responder's requests in flight. Each
// request the authentication or identity responder takes waits on the
// responder's signing thread holding the request and the text to sign, and
// the tablet can send them faster than the TEE signs; a request beyond the
// bound is refused at once (REQUEST_FAILED, kBusyMessage) and its refusal
// logged, at most one line per 10 s with the count of those held back.

#ifndef IOT_SERVICES_USB_DOCK_RESPONDERS_SIGNING_LIMIT_H_
#define IOT_SERVICES_USB_DOCK_RESPONDERS_SIGNING_LIMIT_H_

#include <cstddef>
#include <optional>
#include <string>

#include "base/in_flight_limit.h"
#include "base/log_rate_limiter.h"

namespace ondrel {

class SigningLimit {
 public:
  // Per responder. A tablet authenticates once per connection and asks for
  // the identity a few times, each waiting for its reply; only a flood
  // meets the bound.
  static constexpr size_t kMaxInFlight = 8;
  static constexpr char kBusyMessage[] =
      "Too many signing requests in progress.";

  // |request_name| names the request in the refusal's log line.
  explicit SigningLimit(std::string request_name);
  SigningLimit(const SigningLimit&) = delete;
  SigningLimit& operator=(const SigningLimit&) = delete;
  ~SigningLimit();

  // A slot for one more request, held until its reply is built; none (the
  // refusal logged) while kMaxInFlight are out.
  std::optional<base::InFlightLimit::Slot> TryAcquire();

 private:
  const std::string request_name_;
  base::InFlightLimit in_flight_{kMaxInFlight};
  base::LogRateLimiter refusal_log_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_RESPONDERS_SIGNING_LIMIT_H_
