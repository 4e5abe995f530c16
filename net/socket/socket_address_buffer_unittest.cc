/*
 * Checks the byte layout and size limits of AF_UNIX addresses, the independence of copied address
 * buffers, and the translation of connect errors into network errors.
 */
#include "net/socket/socket_address_buffer.h"

#include <errno.h>
#include <sys/socket.h>

#include <cstring>
#include <string>

#include "gtest/gtest.h"
#include "net/base/net_errors.h"
#include "net/socket/socket_posix.h"

namespace net {
namespace {

// The limit is the same in both namespaces: 125 characters plus two family bytes and one zero fill
// the 128 bytes of storage, and 126 do not fit.
TEST(SocketAddressBufferTest, MakeUnixAddress) {
  struct Case {
    size_t path_length;
    bool abstract;
    bool made;
  } cases[] = {
      {0, false, false},   {1, false, true},  {125, false, true},
      {126, false, false}, {125, true, true}, {126, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.path_length) +
                 (c.abstract ? " abstract" : ""));
    SocketAddressBuffer buffer;
    std::string path(c.path_length, 'p');
    EXPECT_EQ(c.made, MakeUnixAddress(path, c.abstract, &buffer));
    if (!c.made) continue;
    EXPECT_EQ(c.path_length + 3, buffer.length);
    EXPECT_EQ(AF_UNIX, buffer.storage.ss_family);
    const char* bytes = reinterpret_cast<const char*>(&buffer.storage);
    // The name follows the family, and in the abstract namespace also the zero byte checked below.
    size_t offset = c.abstract ? 3 : 2;
    if (c.abstract) {
      EXPECT_EQ('\0', bytes[2]);
    }
    EXPECT_EQ(path, std::string(bytes + offset, c.path_length));
  }
}

TEST(SocketAddressBufferTest, CopyKeepsItsOwnStorage) {
  SocketAddressBuffer original;
  ASSERT_TRUE(MakeUnixAddress("/tmp/sock", false, &original));
  SocketAddressBuffer copy(original);
  EXPECT_EQ(original.length, copy.length);
  // The copy's pointer must lead to its own storage, or it would dangle once the original is gone.
  EXPECT_EQ(reinterpret_cast<sockaddr*>(&copy.storage), copy.address);
  EXPECT_EQ(0, std::memcmp(&original.storage, &copy.storage, original.length));
}

// ELOOP stands for errors without a specific mapping, which a connect reports as
// ERR_CONNECTION_FAILED instead of the general ERR_FAILED.
TEST(SocketPosixTest, ConnectErrors) {
  struct Case {
    int os_error;
    int expected;
  } cases[] = {
      {EACCES, ERR_NETWORK_ACCESS_DENIED},
      {ETIMEDOUT, ERR_CONNECTION_TIMED_OUT},
      {EINPROGRESS, ERR_IO_PENDING},
      {ECONNREFUSED, ERR_CONNECTION_REFUSED},
      {EPERM, ERR_ACCESS_DENIED},
      {0, OK},
      {ELOOP, ERR_CONNECTION_FAILED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, ConnectErrnoToNetError(c.os_error)) << c.os_error;
  }
}

}  // namespace
}  // namespace net
