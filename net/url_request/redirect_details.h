// Where and how a request is redirected.

#ifndef NET_URL_REQUEST_REDIRECT_DETAILS_H_
#define NET_URL_REQUEST_REDIRECT_DETAILS_H_

#include <string>

#include "url/site_identity.h"
#include "url/url.h"

namespace net {

struct RedirectDetails {
  RedirectDetails();
  // Declaring the copy operations suppresses the implicit moves, so std::move on a record still
  // copies its strings.
  RedirectDetails(const RedirectDetails&);
  RedirectDetails& operator=(const RedirectDetails&);
  ~RedirectDetails();

  // -1 marks a status not yet set, as HTTP status codes are positive three-digit numbers.
  int status_code = -1;
  std::string new_method;
  url::Url new_url;
  url::CookieSiteContext new_site_for_cookies;
  std::string new_referrer;
  int new_referrer_policy = 0;
  bool insecure_scheme_was_upgraded = false;
  bool is_signed_exchange_fallback_redirect = false;
};

}  // namespace net

#endif  // NET_URL_REQUEST_REDIRECT_DETAILS_H_
