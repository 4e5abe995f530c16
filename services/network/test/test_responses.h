// Ready-made response pieces for tests of the network interfaces.
#ifndef SERVICES_NETWORK_TEST_TEST_RESPONSES_H_
#define SERVICES_NETWORK_TEST_TEST_RESPONSES_H_

#include <string>

#include "services/network/public/cpp/load_completion_status.h"
#include "services/network/public/mojom/response_head.mojom.h"

namespace network::test {

// A head whose headers carry |status_line| and |header_lines| ("Name:
// value" each); every required member is set. An empty status line gives
// a head without a headers object.
mojom::ResponseHeadPtr MakeResponseHead(
    const std::string& status_line = "HTTP/1.1 200 OK",
    const std::vector<std::string>& header_lines = {});

// A completion with |error| that announces |body_length| bytes.
LoadCompletionStatus MakeCompletion(int error, int64_t body_length);

}  // namespace network::test

#endif  // SERVICES_NETWORK_TEST_TEST_RESPONSES_H_
