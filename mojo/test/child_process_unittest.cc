// The helper that runs a test's child processes: waiting reports how the
// child ended, and a child that cannot be waited for is an error, not a
// hang.
#include "mojo/test/child_process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "mojo/public/cpp/platform/platform_handle.h"

namespace mojo::test {
namespace {

MOJO_TEST_CHILD_MAIN(ExitsWithThree) {
  return 3;
}

TEST(ChildProcessTest, WaitForChildReportsHowTheChildEnded) {
  for (bool reaped_elsewhere : {false, true}) {
    SCOPED_TRACE(reaped_elsewhere ? "reaped elsewhere" : "exits 3");
    PlatformChannel channel;
    const pid_t pid =
        SpawnChild("ExitsWithThree", channel.TakeRemoteEndpoint());
    ASSERT_GT(pid, 0);
    if (reaped_elsewhere) {
      ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
    }
    // On a thread of its own, so that a wait that never ends fails here
    // (and is left behind).
    auto waited = std::make_shared<std::promise<int>>();
    std::future<int> status = waited->get_future();
    std::thread([pid, waited] { waited->set_value(WaitForChild(pid)); })
        .detach();
    ASSERT_EQ(status.wait_for(std::chrono::seconds(30)),
              std::future_status::ready)
        << "the wait did not end";
    EXPECT_EQ(status.get(), reaped_elsewhere ? -1 : 3);
  }
}

}  // namespace
}  // namespace mojo::test
