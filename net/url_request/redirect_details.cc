/*
 * Keeps the defaulted special members out of the header; a copy duplicates the record field by
 * field.
 */
#include "net/url_request/redirect_details.h"

namespace net {

RedirectDetails::RedirectDetails() = default;
RedirectDetails::RedirectDetails(const RedirectDetails&) = default;
RedirectDetails& RedirectDetails::operator=(const RedirectDetails&) = default;
RedirectDetails::~RedirectDetails() = default;

}  // namespace net
