// sockdrain as a person runs it, against real local sockets.

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "base/files/file_path.h"
#include "base/test/scoped_temp_dir.h"
#include "gtest/gtest.h"
#include "base/test/run_program.h"

namespace ondrel::maintenance {
namespace {

using base::test::ProgramResult;
using base::test::RunProgram;

const std::string kProgram = SOCKDRAIN_PATH;

// A listening local socket; |path| must fit the address.
int Listen(const std::string& path) {
  // A failed socket() is caught by the check below, since bind on -1 fails too. The backlog of 4
  // lets connections wait unaccepted; ZeroOrNonNumericTimeoutExpiresAtOnce leaves three of them
  // there.
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  memcpy(address.sun_path, path.data(), path.size());
  socklen_t length =
      static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size());
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(fd, 4) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

class SockdrainTest : public testing::Test {
 protected:
  void SetUp() override {
    // Directly under /tmp to keep path_ short: a socket address holds 107 characters and a
    // terminator, and PathLengthLimit still needs room to pad.
    ASSERT_TRUE(dir_.CreateUniqueTempDirUnderPath(base::FilePath("/tmp")));
    path_ = dir_.GetPath().value() + "/s";
  }

  base::ScopedTempDir dir_;
  std::string path_;
};

TEST_F(SockdrainTest, WrongArgumentCountsGiveUsage) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {kProgram}, {kProgram, "a", "1", "extra"}}) {
    ProgramResult result = RunProgram(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // errx puts the program's own name before the message, so the search starts at the colon
    // instead of comparing all of standard error.
    EXPECT_NE(
        result.err.find(": usage: " + kProgram + " <path> [timeout ms]\n"),
        std::string::npos)
        << result.err;
  }
}

TEST_F(SockdrainTest, CopiesEverythingUntilTheServerCloses) {
  int listener = Listen(path_);
  ASSERT_GE(listener, 0);
  // Larger than the program's 16384-byte buffer, so the copy takes at least seven reads. Every
  // seventh byte is a letter that depends on its position (0 gives 'a', 7 gives 'h', 14 gives
  // 'o'), so blocks written in the wrong order would not compare equal.
  std::string payload(100000, 'x');
  for (size_t i = 0; i < payload.size(); i += 7)
    payload[i] = static_cast<char>('a' + i % 26);
  std::thread server([&] {
    int peer = accept(listener, nullptr, nullptr);
    size_t done = 0;
    while (done < payload.size()) {
      ssize_t n = write(peer, payload.data() + done, payload.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    close(peer);
  });
  ProgramResult result = RunProgram({kProgram, path_, "60000"});
  server.join();
  close(listener);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, payload);
  EXPECT_EQ(result.err, "");
}

// Without a timeout argument the program polls with no limit, so only the server's close can end
// it: read returns 0 and the status is 0.
TEST_F(SockdrainTest, CloseWithoutDataEndsCleanly) {
  int listener = Listen(path_);
  ASSERT_GE(listener, 0);
  std::thread server([&] { close(accept(listener, nullptr, nullptr)); });
  ProgramResult result = RunProgram({kProgram, path_});
  server.join();
  close(listener);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "");
}

// The server sends one chunk and then holds the connection open; the
// deadline ends the transfer with what arrived so far.
TEST_F(SockdrainTest, DeadlineEndsASlowServer) {
  int listener = Listen(path_);
  ASSERT_GE(listener, 0);
  int stop[2];
  ASSERT_EQ(pipe(stop), 0);
  std::thread server([&] {
    int peer = accept(listener, nullptr, nullptr);
    ASSERT_EQ(write(peer, "early", 5), 5);
    char byte;
    ASSERT_EQ(read(stop[0], &byte, 1), 0);  // Until the test is done.
    close(peer);
  });
  ProgramResult result = RunProgram({kProgram, path_, "200"});
  // Closing the write end gives the server's read its end of file. Joining the thread first would
  // wait forever.
  close(stop[1]);
  server.join();
  close(stop[0]);
  close(listener);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "early");
  EXPECT_EQ(result.err, "sockdrain: poll: " + path_ + ": deadline exceeded\n");
}

// strtoll turns "soon" into 0, so it acts like "0", while "-5" puts the deadline 5 ms in the past.
// In each case less than a millisecond is left before the first poll. The program connects before
// it looks at the deadline, so a listener must exist although nothing accepts.
TEST_F(SockdrainTest, ZeroOrNonNumericTimeoutExpiresAtOnce) {
  int listener = Listen(path_);
  ASSERT_GE(listener, 0);
  for (const char* timeout : {"0", "soon", "-5"}) {
    ProgramResult result = RunProgram({kProgram, path_, timeout});
    EXPECT_EQ(result.status, 1) << timeout;
    EXPECT_EQ(result.err, "sockdrain: poll: " + path_ + ": deadline exceeded\n")
        << timeout;
  }
  close(listener);
}

TEST_F(SockdrainTest, PathLengthLimit) {
  // 107 characters fit the address; 108 do not.
  std::string dir = dir_.GetPath().value() + "/";
  std::string fits = dir + std::string(107 - dir.size(), 'p');
  ASSERT_EQ(fits.size(), 107u);
  int listener = Listen(fits);
  ASSERT_GE(listener, 0);
  std::thread server([&] { close(accept(listener, nullptr, nullptr)); });
  ProgramResult accepted = RunProgram({kProgram, fits, "60000"});
  server.join();
  close(listener);
  EXPECT_EQ(accepted.status, 0);
  EXPECT_EQ(accepted.err, "");

  // The program checks the length before it connects, so this run needs no listener.
  std::string too_long = fits + "q";
  ProgramResult refused = RunProgram({kProgram, too_long});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "sockdrain: path too long: " + too_long + "\n");
}

TEST_F(SockdrainTest, ConnectFailures) {
  ProgramResult missing = RunProgram({kProgram, path_});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "sockdrain: connect: " + path_ + ": No such file or directory\n");

  // A socket file nobody listens on any more.
  int listener = Listen(path_);
  ASSERT_GE(listener, 0);
  // Closing the listener leaves its file in place, so connect finds the path but no listening
  // socket: refused, not missing.
  close(listener);
  ProgramResult refused = RunProgram({kProgram, path_});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err,
            "sockdrain: connect: " + path_ + ": Connection refused\n");
}

}  // namespace
}  // namespace ondrel::maintenance
