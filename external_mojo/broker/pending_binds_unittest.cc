/*
 * Runs PendingBinds on real message pipes. The fixture keeps one end of each pipe as the
 * requester's and gives the other to Add, so a refused or dropped bind shows as a closed peer on
 * the kept end. Closing is noticed through the task loop, so the tests run it until idle before
 * they look at a pipe. The clients are chosen so that pipe, connection and user can each be told
 * apart.
 */
#include "external_mojo/broker/pending_binds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/test/task_environment.h"
#include "external_mojo/test/test_util.h"

namespace ondrel {
namespace {

constexpr BindClient kAlice{BindClient::Kind::kExternalConnector, 1};
constexpr BindClient kBob{BindClient::Kind::kExternalConnector, 2};
// Has Alice's receiver id but another kind, so comparing ids alone would mix the two up.
constexpr BindClient kCarol{BindClient::Kind::kServiceManager, 1};
constexpr BindClient kDave{BindClient::Kind::kExternalConnector, 3};
// Alice and Carol are pipes of one connection, Bob and Dave of two others.
// Dave's connection comes from the same user as Alice's.
ConnectionId ConnectionOf(const BindClient& client) {
  if (client == kBob) return 2;
  return client == kDave ? 3 : 1;
}
Peer PeerOf(const BindClient& client) {
  // Only Bob has a user of his own: what Alice, Carol and Dave ask for adds up under 1001.
  return {false, client == kBob ? 1002u : 1001u};
}

class PendingBindsTest : public testing::Test {
 protected:
  // Adds a bind and keeps the requester's end.
  PendingBinds::Refusal Add(const BindClient& from, const std::string& service,
                            const std::string& interface = "iface") {
    mojo::MessagePipe pipe;
    // Kept even if the bind is refused, so an index here is the number of the Add call, counted
    // from 0, and back() belongs to the latest one.
    requesters_.push_back(std::move(pipe.handle1));
    return binds_.Add(from, ConnectionOf(from), PeerOf(from), service,
                      interface, std::move(pipe.handle0));
  }

  // Declared before binds_, so it outlives the watchers, which need its I/O pump.
  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  // Add checks the total and per-service limits first, so the equal unprivileged limits are never
  // the reason given, whichever user runs the test.
  PendingBinds binds_{{/*per_service=*/3, /*total=*/5,
                       /*per_peer_and_service=*/2,
                       /*per_peer=*/3,
                       // As much as all: the users here are unprivileged.
                       /*unprivileged_per_service=*/3,
                       /*unprivileged=*/5}};
  std::vector<mojo::ScopedMessagePipeHandle> requesters_;
};

TEST_F(PendingBindsTest, LimitsPerServiceInAllAndAPeersShare) {
  using Refusal = PendingBinds::Refusal;
  struct Step {
    BindClient from;
    const char* service;
    Refusal want;
  };
  // Each refused step stays below the other peer and service limits. In the last case 1001 holds
  // three binds and Bob two, which makes the total of 5; Bob's sixth is refused although he is
  // below his own limit of 3.
  const struct {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"per service",
       {{kAlice, "a", Refusal::kNone},
        {kBob, "a", Refusal::kNone},
        {kBob, "a", Refusal::kNone},
        {kCarol, "a", Refusal::kServiceFull},
        {kCarol, "b", Refusal::kNone}}},
      {"a peer's share of a service, its pipes together",
       {{kAlice, "a", Refusal::kNone},
        {kCarol, "a", Refusal::kNone},
        {kAlice, "a", Refusal::kPeerServiceFull},
        {kBob, "a", Refusal::kNone}}},
      {"a peer's share of a service, its connections together",
       {{kAlice, "a", Refusal::kNone},
        {kDave, "a", Refusal::kNone},
        {kDave, "a", Refusal::kPeerServiceFull},
        {kBob, "a", Refusal::kNone}}},
      {"a peer's share of all, its pipes together",
       {{kAlice, "a", Refusal::kNone},
        {kAlice, "b", Refusal::kNone},
        {kCarol, "c", Refusal::kNone},
        {kCarol, "d", Refusal::kPeerFull},
        {kBob, "d", Refusal::kNone}}},
      {"a peer's share of all, its connections together",
       {{kAlice, "a", Refusal::kNone},
        {kDave, "b", Refusal::kNone},
        {kDave, "c", Refusal::kNone},
        {kAlice, "d", Refusal::kPeerFull},
        {kBob, "d", Refusal::kNone}}},
      {"in all",
       {{kAlice, "a", Refusal::kNone},
        {kAlice, "b", Refusal::kNone},
        {kAlice, "c", Refusal::kNone},
        {kBob, "d", Refusal::kNone},
        {kBob, "e", Refusal::kNone},
        {kBob, "f", Refusal::kAllFull}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Step& step : c.steps) {
      const size_t before = binds_.size();
      EXPECT_EQ(Add(step.from, step.service), step.want) << step.service;
      // A refused bind's pipe is closed at once; a kept one stays open.
      task_environment_.RunUntilIdle();
      EXPECT_EQ(test::PeerHasClosed(requesters_.back()),
                step.want != Refusal::kNone);
      // The comparison adds 1 for a kept bind and 0 for a refused one.
      EXPECT_EQ(binds_.size(), before + (step.want == Refusal::kNone));
    }
    // The cases share one binds_, so what a case leaves waiting would count against the next;
    // these names cover every service used above.
    for (const char* service : {"a", "b", "c", "d", "e", "f"})
      binds_.Take(service);
    EXPECT_EQ(binds_.size(), 0u);
    EXPECT_EQ(binds_.CountForPeer(PeerOf(kAlice)), 0u);
  }
}

TEST_F(PendingBindsTest, BindsGoWithTheirRequesterOrTheirClient) {
  ASSERT_EQ(Add(kAlice, "a", "first"), PendingBinds::Refusal::kNone);
  ASSERT_EQ(Add(kBob, "a", "second"), PendingBinds::Refusal::kNone);
  ASSERT_EQ(Add(kAlice, "b", "third"), PendingBinds::Refusal::kNone);
  ASSERT_EQ(Add(kBob, "b", "fourth"), PendingBinds::Refusal::kNone);

  // Nothing is dropped until the loop runs and the watcher calls Drop. Of four binds three are
  // left, and "third" is Alice's only one.
  requesters_[0].reset();  // Alice's requester of "first" gives up.
  task_environment_.RunUntilIdle();
  EXPECT_EQ(binds_.size(), 3u);
  EXPECT_EQ(binds_.CountForClient(kAlice), 1u);

  binds_.DropClient(kBob);  // Bob's pipe to the broker closed.
  EXPECT_EQ(binds_.size(), 1u);
  // DropClient has already removed both of Bob's binds, 3 - 2 = 1; the loop runs only so that the
  // requesters' ends notice.
  task_environment_.RunUntilIdle();
  EXPECT_TRUE(test::PeerHasClosed(requesters_[1]));
  EXPECT_TRUE(test::PeerHasClosed(requesters_[3]));
  EXPECT_FALSE(test::PeerHasClosed(requesters_[2]));

  // "first" went with its requester and "second" with Bob's pipe, so no entry is left for this
  // name.
  EXPECT_TRUE(binds_.Take("a").empty());
  std::vector<PendingBinds::Bind> taken = binds_.Take("b");
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0].interface_name, "third");
  EXPECT_EQ(binds_.size(), 0u);
  // The handed-over pipe is no longer watched: its requester leaving now
  // is the service's business.
  requesters_[2].reset();
  task_environment_.RunUntilIdle();
  EXPECT_TRUE(taken[0].pipe.is_valid());
}

TEST_F(PendingBindsTest, BindsGoWithTheirConnection) {
  ASSERT_EQ(Add(kAlice, "a"), PendingBinds::Refusal::kNone);
  ASSERT_EQ(Add(kCarol, "b"), PendingBinds::Refusal::kNone);
  // Shares the list of "a" with Alice's bind, so the drop must take one entry out and keep the
  // other, while the list of "b" empties.
  ASSERT_EQ(Add(kBob, "a"), PendingBinds::Refusal::kNone);
  binds_.DropConnection(ConnectionOf(kAlice));
  EXPECT_EQ(binds_.size(), 1u);
  task_environment_.RunUntilIdle();
  EXPECT_TRUE(test::PeerHasClosed(requesters_[0]));
  EXPECT_TRUE(test::PeerHasClosed(requesters_[1]));
  EXPECT_FALSE(test::PeerHasClosed(requesters_[2]));
  std::vector<PendingBinds::Bind> taken = binds_.Take("a");
  ASSERT_EQ(taken.size(), 1u);
  // The connection travels with the bind, so whoever takes it can still tell who asked.
  EXPECT_EQ(taken[0].connection, ConnectionOf(kBob));
}

}  // namespace
}  // namespace ondrel
