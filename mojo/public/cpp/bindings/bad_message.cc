/*
 * Logs the error first, then has the current router, if there is one, close its pipe.
 */
#include "mojo/public/cpp/bindings/bad_message.h"

#include "base/logging.h"
#include "mojo/public/cpp/bindings/lib/router.h"

namespace mojo {

void ReportBadMessage(std::string_view error) {
  LOG(ERROR) << "Bad message: " << error;
  if (internal::Router* router = internal::Router::current())
    router->CloseWithError();
}

}  // namespace mojo
