/*
 * Checks the mapping from errno values to network errors, first through a table of known numbers
 * and then with one unknown number, whose log message is examined too.
 */
#include "net/base/net_errors.h"

#include <errno.h>

#include <string>
#include <vector>

#include "base/test/scoped_log_capture.h"
#include "gtest/gtest.h"

namespace net {
namespace {

// The table samples the mapping and does not list every case, so a changed or added mapping may
// need its own row here.
TEST(NetErrorsTest, ErrnoTable) {
  struct Case {
    int os_error;
    Error expected;
  } cases[] = {
      {0, OK},
      {EAGAIN, ERR_IO_PENDING},
      {ECANCELED, ERR_ABORTED},
      {EINVAL, ERR_INVALID_ARGUMENT},
      {ENODEV, ERR_INVALID_ARGUMENT},
      {EBADF, ERR_INVALID_HANDLE},
      {ENOTDIR, ERR_FILE_NOT_FOUND},
      {ETIMEDOUT, ERR_TIMED_OUT},
      {EROFS, ERR_ACCESS_DENIED},
      {EOPNOTSUPP, ERR_NOT_IMPLEMENTED},
      {87, ERR_INSUFFICIENT_RESOURCES},  // EUSERS
      {EMFILE, ERR_INSUFFICIENT_RESOURCES},
      {ENOMEM, ERR_OUT_OF_MEMORY},
      {ENOTCONN, ERR_SOCKET_NOT_CONNECTED},
      {EDQUOT, ERR_FILE_NO_SPACE},
      {EISCONN, ERR_SOCKET_IS_CONNECTED},
      {EPIPE, ERR_CONNECTION_RESET},
      {ECONNRESET, ERR_CONNECTION_RESET},
      {ECONNREFUSED, ERR_CONNECTION_REFUSED},
      {ECONNABORTED, ERR_CONNECTION_ABORTED},
      {ENETDOWN, ERR_INTERNET_DISCONNECTED},
      {EADDRNOTAVAIL, ERR_ADDRESS_INVALID},
      {EAFNOSUPPORT, ERR_ADDRESS_UNREACHABLE},
      {EHOSTUNREACH, ERR_ADDRESS_UNREACHABLE},
      {EMSGSIZE, ERR_MSG_TOO_BIG},
      {EADDRINUSE, ERR_ADDRESS_IN_USE},
      {ENOBUFS, ERR_NO_BUFFER_SPACE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, ErrnoToNetError(c.os_error)) << c.os_error;
  }
}

TEST(NetErrorsTest, UnknownErrnoIsLoggedOnce) {
  std::vector<std::string> messages;
  {
    // The capture lives only in this block; the messages are copied out so they can be checked
    // after it has ended.
    base::test::ScopedLogCapture log;
    // 200 lies above the errno values Linux defines, so it reaches the default branch.
    EXPECT_EQ(ERR_FAILED, ErrnoToNetError(200));
    messages = log.messages();
  }
  // Must stop the test on failure, because the first message is read next.
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ(0u, messages[0].find("Unknown error ")) << messages[0];
  // The system's description before the number is left unchecked.
  EXPECT_NE(std::string::npos,
            messages[0].find(" (200) mapped to net::ERR_FAILED"))
      << messages[0];
}

}  // namespace
}  // namespace net
