// Reporting a message that decoded fine but makes no sense to its handler.
#ifndef MOJO_PUBLIC_CPP_BINDINGS_BAD_MESSAGE_H_
#define MOJO_PUBLIC_CPP_BINDINGS_BAD_MESSAGE_H_

#include <string_view>

namespace mojo {

// Called while handling a message: logs |error| and closes the pipe the
// message came on. Outside a handler it only logs.
void ReportBadMessage(std::string_view error);

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_BINDINGS_BAD_MESSAGE_H_
