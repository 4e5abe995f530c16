#include "mojo/public/cpp/system/message_pipe.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <utility>

#include "mojo/core/endpoint.h"
#include "mojo/test/pipes_from_child.h"

namespace mojo {
namespace {

// |end| sent in a message over a pipe of this process and taken out on the
// far side.
ScopedMessagePipeHandle Carry(ScopedMessagePipeHandle end) {
  MessagePipe carrier;
  std::promise<core::RawMessage> arrived;
  core::Endpoint::Client client;
  client.on_message = [&arrived](core::RawMessage message) {
    arrived.set_value(std::move(message));
  };
  carrier.handle1.endpoint()->SetClient(std::move(client));
  core::RawMessage message;
  message.bytes = {1};
  message.handles.push_back(end.release());
  carrier.handle0.endpoint()->Send(std::move(message));
  core::RawMessage received = arrived.get_future().get();
  carrier.handle1.endpoint()->SetClient({});
  if (received.handles.size() != 1) return ScopedMessagePipeHandle();
  return ScopedMessagePipeHandle(std::move(received.handles[0]));
}

TEST(PipeMakerTest, NamesTheProcessThatMadeThePipe) {
  MessagePipe own;
  EXPECT_EQ(PipeMaker(own.handle0), getpid());
  EXPECT_EQ(PipeMaker(own.handle1), getpid());

  test::PipesFromChild foreign = test::MakePipesInChild();
  ASSERT_EQ(foreign.ends.size(), 2u);
  ASSERT_NE(foreign.maker, getpid());
  EXPECT_EQ(PipeMaker(foreign.ends[0]), foreign.maker);
  EXPECT_EQ(PipeMaker(foreign.ends[1]), foreign.maker);

  EXPECT_EQ(PipeMaker(ScopedMessagePipeHandle()), std::nullopt);
}

// The child runs as this process's user: the maker's user as the kernel
// recorded it, on both ends and after the maker is gone.
TEST(PipeMakerTest, NamesTheUserOfTheMaker) {
  MessagePipe own;
  EXPECT_EQ(PipeMakerUser(own.handle0), geteuid());

  test::PipesFromChild foreign = test::MakePipesInChild();
  ASSERT_EQ(foreign.ends.size(), 2u);
  EXPECT_EQ(PipeMakerUser(foreign.ends[0]), geteuid());
  EXPECT_EQ(PipeMakerUser(Carry(std::move(foreign.ends[1]))), geteuid());

  EXPECT_EQ(PipeMakerUser(ScopedMessagePipeHandle()), std::nullopt);
}

TEST(PipeMakerTest, NamesAnotherUserOfTheMaker) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a child of another user";
  constexpr uid_t kNobody = 65534;
  test::PipesFromChild foreign = test::MakePipesInChild(1, kNobody);
  ASSERT_EQ(foreign.ends.size(), 2u);
  EXPECT_EQ(PipeMakerUser(foreign.ends[0]), kNobody);
  EXPECT_EQ(PipeMaker(foreign.ends[0]), foreign.maker);
}

// Passing an end on (as a broker does) keeps its maker.
TEST(PipeMakerTest, AnEndKeepsItsMakerWhenItTravels) {
  test::PipesFromChild foreign = test::MakePipesInChild();
  ASSERT_EQ(foreign.ends.size(), 2u);
  ScopedMessagePipeHandle carried = Carry(std::move(foreign.ends[1]));
  ASSERT_TRUE(carried.is_valid());
  EXPECT_EQ(PipeMaker(carried), foreign.maker);

  MessagePipe own;
  EXPECT_EQ(PipeMaker(Carry(std::move(own.handle1))), getpid());
}

}  // namespace
}  // namespace mojo
