/*
 * Keeps the defaulted special members of the request and its body out of line.
 */
#include "services/network/public/cpp/loader_request.h"

namespace network {

LoaderRequestBody::LoaderRequestBody() = default;
// Private in the class, so a body goes away with its last reference and not by a holder's delete.
LoaderRequestBody::~LoaderRequestBody() = default;

LoaderRequest::LoaderRequest() = default;
LoaderRequest::LoaderRequest(const LoaderRequest&) = default;
LoaderRequest& LoaderRequest::operator=(const LoaderRequest&) = default;
LoaderRequest::LoaderRequest(LoaderRequest&&) = default;
LoaderRequest& LoaderRequest::operator=(LoaderRequest&&) = default;
LoaderRequest::~LoaderRequest() = default;

}  // namespace network
