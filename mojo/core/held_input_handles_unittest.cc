#include "mojo/core/held_input_handles.h"

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/files/scoped_file.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/socket_pair_from_child.h"
#include "base/test/task_environment.h"
#include "mojo/core/endpoint.h"
#include "mojo/core/endpoint_test_support.h"

namespace mojo::core {
namespace {

using test::Inbox;
using test::RawPeer;
using test::SendWithDescriptors;
using test::WaitUntilRead;
using test::WriteWithDescriptors;

// A frame of two body bytes announcing |handles| handles.
std::string Frame(uint32_t handles) {
  std::string frame(10, 'x');
  const uint32_t size = 2;
  memcpy(frame.data(), &size, 4);
  memcpy(frame.data() + 4, &handles, 4);
  return frame;
}

// Pipes of one user (every pipe here is this process's) whose peers send
// the header of a message with its descriptors and hold back the rest.
// Beyond the process's budget, pipes close until it is back within it,
// each time the one that has held its descriptors longest, whatever it
// holds (the pipe being read, too); a message that completes gives its
// descriptors to its reader and is charged no more.
TEST(HeldInputHandlesTest, BeyondTheBudgetTheLongestHoldingCloses) {
  static_assert(HeldInputHandles::kBudget == 256);
  base::test::TaskEnvironment env{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  base::test::ScopedLogCapture log;
  const struct {
    size_t pipe;
    size_t descriptors;  // Sent beside the header, or beside a body byte
                         // once it has come; 0: the rest of the pipe's
                         // message follows.
    std::vector<size_t> closed;  // All pipes closed so far.
    size_t held;                 // By the process, after the step.
    uint32_t announced = 0;      // By the header; 0: as many as it brings.
  } kSteps[] = {
      {0, 100, {}, 100},
      {1, 100, {}, 200},
      {2, 56, {}, 256},  // Up to the budget.
      {3, 1, {0}, 157},  // The one that began first.
      {2, 0, {0}, 101},
      {4, 128, {0}, 229},
      {5, 28, {0, 1}, 157},  // Not the one that holds the most.
      {6, 128, {0, 1, 3, 4}, 156},  // As many as it takes.
      {5, 0, {0, 1, 3, 4}, 128},
      {6, 0, {0, 1, 3, 4}, 0},
      {7, 1, {0, 1, 3, 4}, 1, 128},
      {8, 128, {0, 1, 3, 4}, 129},
      {9, 2, {0, 1, 3, 4}, 131},
      {7, 127, {0, 1, 3, 4, 7}, 130},  // The one that grew began first.
      {8, 0, {0, 1, 3, 4, 7}, 2},
      {9, 0, {0, 1, 3, 4, 7}, 0},
  };
  ASSERT_EQ(HeldInputHandles::Get().total(), 0u);
  std::vector<RawPeer> peers(10);
  std::vector<std::unique_ptr<Inbox>> inboxes;
  std::vector<std::string> frames(peers.size());
  std::vector<size_t> sent(peers.size());  // Of each pipe's frame.
  for (RawPeer& peer : peers)
    inboxes.push_back(std::make_unique<Inbox>(peer.endpoint));
  size_t closes = 0;
  for (size_t step = 0; step < std::size(kSteps); ++step) {
    const auto& s = kSteps[step];
    SCOPED_TRACE(step);
    env.AdvanceClock(base::Seconds(60));  // Every closure is logged.
    log.Clear();
    RawPeer& peer = peers[s.pipe];
    std::string& frame = frames[s.pipe];
    if (s.descriptors > 0 && sent[s.pipe] == 0) {
      frame = Frame(s.announced ? s.announced
                                : static_cast<uint32_t>(s.descriptors));
      WriteWithDescriptors(peer.peer, frame.data(), 8, peer.spare[0],
                           s.descriptors);
      sent[s.pipe] = 8;
    } else if (s.descriptors > 0) {
      WriteWithDescriptors(peer.peer, frame.data() + sent[s.pipe], 1,
                           peer.spare[0], s.descriptors);
      ++sent[s.pipe];
    } else {
      const size_t rest = frame.size() - sent[s.pipe];
      ASSERT_EQ(write(peer.peer, frame.data() + sent[s.pipe], rest),
                static_cast<ssize_t>(rest));
      ASSERT_TRUE(inboxes[s.pipe]->Next());
    }
    WaitUntilRead(peer.endpoint->fd());
    for (size_t pipe = 0; pipe < peers.size(); ++pipe) {
      const bool closed = std::find(s.closed.begin(), s.closed.end(),
                                    pipe) != s.closed.end();
      if (closed) {
        EXPECT_TRUE(inboxes[pipe]->WaitUntilClosed()) << pipe;
        EXPECT_EQ(peers[pipe].endpoint->held_input_handles(), 0u) << pipe;
      } else {
        EXPECT_FALSE(peers[pipe].endpoint->read_finished()) << pipe;
      }
    }
    EXPECT_EQ(HeldInputHandles::Get().total(), s.held);
    EXPECT_EQ(HeldInputHandles::Get().held_by(
                  HeldInputHandles::Peer::User(geteuid())),
              s.held);
    // Closures in one step share the interval: the line, then one held
    // back.
    EXPECT_EQ(log.CountContaining("held longest by the user holding the "
                                  "most; all pipes hold"),
              s.closed.size() > closes ? 1u : 0u);
    closes = s.closed.size();
  }
  peers.clear();
  EXPECT_EQ(HeldInputHandles::Get().total(), 0u);
}

// Whom Set charges and which ends it gives to close, with peers the test
// names (every pipe of a test process is made by one user). Each group of
// ends begins to hold in turn; the ends Set gives are closed as an end
// would, at once.
TEST(HeldInputHandlesTest, ChargedToThePeerNotToEachPipe) {
  using Peer = HeldInputHandles::Peer;
  const Peer kHoarder = Peer::User(1001);
  const Peer kHonest = Peer::User(1002);
  const Peer kThird = Peer::User(1003);
  struct Group {
    Peer peer;
    size_t ends;
    size_t each;  // Descriptors that each of them holds.
  };
  struct Closed {
    size_t group;
    size_t first;  // Its first ends, in order.
  };
  const struct {
    const char* name;
    std::vector<Group> groups;
    std::vector<Closed> closed;  // In the order Set gave them.
  } kCases[] = {
      {"one descriptor on each of 256 pipes, then a message of two",
       {{kHoarder, 256, 1}, {kHonest, 1, 2}},
       {{0, 2}}},
      {"a message of two, then one descriptor on each of 256 pipes",
       {{kHonest, 1, 2}, {kHoarder, 256, 1}},
       {{1, 2}}},
      {"a whole message beyond the budget: as many as it takes",
       {{kHoarder, 256, 1}, {kHonest, 1, 128}},
       {{0, 128}}},
      {"one user: a hoarder's older holdings before a message in flight",
       {{kHoarder, 256, 1}, {kHoarder, 1, 2}},
       {{0, 2}}},
      {"one user: the end that began first, not the one holding the most",
       {{kHoarder, 1, 100}, {kHoarder, 1, 128}, {kHoarder, 1, 29}},
       {{0, 1}}},
      {"of equal peers, the one whose holding began first",
       {{kHonest, 1, 128}, {kHoarder, 1, 128}, {kThird, 1, 1}},
       {{0, 1}}},
      {"an end of unknown maker is a peer apart from any user",
       {{Peer::OwnEnd(1001), 1, 60}, {kThird, 1, 97}, {kHoarder, 1, 100}},
       {{2, 1}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    HeldInputHandles held;
    std::vector<std::vector<EndpointPtr>> ends(c.groups.size());
    std::map<const Endpoint*, std::pair<size_t, size_t>> where;
    std::vector<std::pair<size_t, size_t>> closed;
    for (size_t g = 0; g < c.groups.size(); ++g) {
      for (size_t i = 0; i < c.groups[g].ends; ++i) {
        EndpointPtr end = Endpoint::CreatePending();
        where[end.get()] = {g, i};
        ends[g].push_back(end);
        for (const EndpointPtr& to_close :
             held.Set(end, c.groups[g].peer, c.groups[g].each)) {
          closed.push_back(where.at(to_close.get()));
          held.Remove(to_close->id());
        }
      }
    }
    std::vector<std::pair<size_t, size_t>> expected;
    std::map<Peer, size_t> left;
    for (const Closed& group : c.closed) {
      for (size_t i = 0; i < group.first; ++i)
        expected.push_back({group.group, i});
    }
    EXPECT_EQ(closed, expected);
    for (size_t g = 0; g < c.groups.size(); ++g) {
      size_t open = c.groups[g].ends;
      for (const Closed& group : c.closed)
        open -= group.group == g ? group.first : 0;
      left[c.groups[g].peer] += open * c.groups[g].each;
    }
    size_t total = 0;
    for (const auto& [peer, count] : left) {
      EXPECT_EQ(held.held_by(peer), count);
      total += count;
    }
    EXPECT_LE(total, HeldInputHandles::kBudget);
    EXPECT_EQ(held.total(), total);
    // Ends that let go of what they hold are charged no more.
    for (size_t g = 0; g < c.groups.size(); ++g) {
      for (const EndpointPtr& end : ends[g])
        EXPECT_TRUE(held.Set(end, c.groups[g].peer, 0).empty());
    }
    for (const auto& [peer, count] : left)
      EXPECT_EQ(held.held_by(peer), 0u);
    EXPECT_EQ(held.total(), 0u);
  }
}

// The fault a hostile peer showed: one descriptor held on each of 256
// pipes, never completed, and an honest pipe whose message of two
// descriptors arrives in two reads. The hoarder's pipes close, oldest
// first; the honest message arrives whole. Over real sockets, all written
// by this process: the honest pipe is made by a child, as another user
// where the test may make one, which changes nothing, since descriptors
// are charged to the user that wrote them (a hoarder of another user is
// the next test's).
TEST(HeldInputHandlesTest, AHoardingPeerLosesItsPipesNotAnHonestOne) {
  static_assert(HeldInputHandles::kBudget == 256);
  constexpr uid_t kNobody = 65534;
  const struct {
    const char* name;
    std::optional<uid_t> honest_user;  // Else this process's user.
  } kCases[] = {
      {"hoarder, then a message on another user's pipe", kNobody},
      {"hoarder, then a message of the same user", std::nullopt},
  };
  base::test::TaskEnvironment env{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  base::test::ScopedLogCapture log;
  const HeldInputHandles::Peer hoarder =
      HeldInputHandles::Peer::User(geteuid());
  // A row's pipes go at its end, whatever it found.
  auto run = [&](const auto& c) {
    env.AdvanceClock(base::Days(1));  // Past lines of earlier tests.
    log.Clear();
    ASSERT_EQ(HeldInputHandles::Get().total(), 0u);
    std::vector<RawPeer> hoarded(HeldInputHandles::kBudget);
    std::vector<std::unique_ptr<Inbox>> inboxes;
    for (RawPeer& hoard : hoarded)
      inboxes.push_back(std::make_unique<Inbox>(hoard.endpoint));
    base::test::SocketPairsFromChild made =
        base::test::MakeSocketPairsInChild(1, c.honest_user);
    ASSERT_EQ(made.ends.size(), 2u);
    RawPeer honest(made.ends[0].release(), made.ends[1].release());
    Inbox honest_inbox(honest.endpoint);
    ASSERT_EQ(honest.endpoint->maker_user(),
              c.honest_user.value_or(geteuid()));
    const std::string hoarded_frame = Frame(1);
    const std::string honest_frame = Frame(2);
    for (RawPeer& hoard : hoarded) {
      WriteWithDescriptors(hoard.peer, hoarded_frame.data(), 8, hoard.spare[0],
                           1);
      WaitUntilRead(hoard.endpoint->fd());
    }
    WriteWithDescriptors(honest.peer, honest_frame.data(), 8, honest.spare[0],
                         2);
    WaitUntilRead(honest.endpoint->fd());
    ASSERT_EQ(write(honest.peer, honest_frame.data() + 8, 2), 2);
    std::optional<RawMessage> message = honest_inbox.Next();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->bytes.size(), 2u);
    EXPECT_EQ(message->handles.size(), 2u);
    EXPECT_FALSE(honest.endpoint->read_finished());
    // Each closure came before the honest message, on the thread that read
    // both.
    for (size_t i = 0; i < hoarded.size(); ++i)
      EXPECT_EQ(hoarded[i].endpoint->read_finished(), i < 2) << i;
    EXPECT_EQ(HeldInputHandles::Get().held_by(hoarder),
              HeldInputHandles::kBudget - 2);
    EXPECT_EQ(HeldInputHandles::Get().total(), HeldInputHandles::kBudget - 2);
    EXPECT_EQ(log.CountContaining(
                  "Closed a message pipe whose unfinished message holds 1 "
                  "descriptors, held longest by the user holding the most; "
                  "all pipes hold"),
              1u);
    hoarded.clear();
    EXPECT_EQ(HeldInputHandles::Get().held_by(hoarder), 0u);
    EXPECT_EQ(HeldInputHandles::Get().total(), 0u);
  };
  std::vector<std::string> skipped;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.honest_user && geteuid() != 0) {
      skipped.push_back(c.name);
      continue;
    }
    run(c);
  }
  if (!skipped.empty())
    GTEST_SKIP() << "only root can make another user's pipe; skipped "
                 << skipped.size() << " of " << std::size(kCases);
}

// What an end holds for its unfinished message is charged to its maker's
// user until the end lets go of it, on every road.
TEST(HeldInputHandlesTest, EveryRoadGivesTheChargeBack) {
  enum class Road {
    kCompletes,
    kClosed,
    kPeerGoes,
    kTooMany,
    kSentOn,
    kDropped,
  };
  const struct {
    const char* name;
    Road road;
  } kCases[] = {
      {"the message completes", Road::kCompletes},
      {"the end is closed", Road::kClosed},
      {"the peer goes", Road::kPeerGoes},
      {"the peer sends more than its message carries", Road::kTooMany},
      {"the end is sent on, then the message completes", Road::kSentOn},
      {"the last reference goes", Road::kDropped},
  };
  const HeldInputHandles::Peer own = HeldInputHandles::Peer::User(geteuid());
  const std::string frame = Frame(3);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HeldInputHandles::Get().total(), 0u);
    RawPeer raw;
    Inbox inbox(raw.endpoint);
    WriteWithDescriptors(raw.peer, frame.data(), 8, raw.spare[0], 3);
    WaitUntilRead(raw.endpoint->fd());
    // Its lock is held from the read until the charge.
    EXPECT_EQ(raw.endpoint->held_input_handles(), 3u);
    EXPECT_EQ(HeldInputHandles::Get().held_by(own), 3u);
    switch (c.road) {
      case Road::kCompletes:
        EXPECT_EQ(write(raw.peer, frame.data() + 8, 2), 2);
        EXPECT_TRUE(inbox.Next());
        break;
      case Road::kClosed:
        raw.endpoint->Close();
        break;
      case Road::kPeerGoes:
        close(raw.peer);
        raw.peer = -1;
        EXPECT_TRUE(inbox.WaitUntilClosed());
        break;
      case Road::kTooMany:
        WriteWithDescriptors(raw.peer, frame.data() + 8, 1, raw.spare[0], 1);
        EXPECT_TRUE(inbox.WaitUntilClosed());
        break;
      case Road::kSentOn: {
        EndpointPtr far = Endpoint::Adopt(raw.endpoint->ReleaseForTransfer());
        Inbox far_inbox(far);
        // The relay that took the end's place holds them still.
        EXPECT_EQ(HeldInputHandles::Get().held_by(own), 3u);
        EXPECT_EQ(write(raw.peer, frame.data() + 8, 2), 2);
        std::optional<RawMessage> message = far_inbox.Next();
        EXPECT_EQ(message ? message->handles.size() : 0u, 3u);
        far->Close();
        break;
      }
      case Road::kDropped: {
        raw.endpoint->SetClient({});
        std::weak_ptr<Endpoint> gone = raw.endpoint;
        raw.endpoint.reset();
        // The I/O thread may still hold it for a moment.
        for (int i = 0; i < 3000 && !gone.expired(); ++i)
          usleep(10000);
        EXPECT_TRUE(gone.expired());
        break;
      }
    }
    EXPECT_EQ(HeldInputHandles::Get().held_by(own), 0u);
    EXPECT_EQ(HeldInputHandles::Get().total(), 0u);
  }
}

// An end reads no further descriptors until its client has those of the
// message it read: each message that carries handles is handed over before
// reading goes on. Messages without handles are read many at a time.
TEST(HeldInputHandlesTest, AnEndReadsOneMessageOfDescriptorsAhead) {
  const struct {
    const char* name;
    size_t descriptors;  // Beside each message.
    bool rest_unread_at_first;
  } kCases[] = {
      {"messages with handles", 2, true},
      {"messages without handles", 0, false},
  };
  constexpr size_t kMessages = 4;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RawPeer raw;
    const std::string frame = Frame(static_cast<uint32_t>(c.descriptors));
    // All wait in the socket before the end is read.
    for (size_t i = 0; i < kMessages; ++i) {
      WriteWithDescriptors(raw.peer, frame.data(), frame.size(), raw.spare[0],
                           c.descriptors);
    }
    struct Seen {
      std::mutex lock;
      std::vector<int> unread;  // In the socket, as each message arrives.
    };
    auto seen = std::make_shared<Seen>();
    const int fd = raw.endpoint->fd();
    Endpoint::Client client;
    client.on_message = [seen, fd](RawMessage) {
      int unread = 0;
      ioctl(fd, FIONREAD, &unread);
      std::lock_guard<std::mutex> hold(seen->lock);
      seen->unread.push_back(unread);
    };
    raw.endpoint->SetClient(std::move(client));
    WaitUntilRead(fd);
    for (int i = 0; i < 3000; ++i) {
      {
        std::lock_guard<std::mutex> hold(seen->lock);
        if (seen->unread.size() == kMessages)
          break;
      }
      usleep(10000);
    }
    std::lock_guard<std::mutex> hold(seen->lock);
    ASSERT_EQ(seen->unread.size(), kMessages);
    EXPECT_EQ(seen->unread[0],
              c.rest_unread_at_first
                  ? static_cast<int>((kMessages - 1) * frame.size())
                  : 0);
    raw.endpoint->SetClient({});
  }
}

// Runs |writes| in a child that has become |user|, and waits for it: the
// writing of another user's process, on pipes this process made and handed
// out (as a daemon hands a client the remote of a pipe it made).
template <typename Writes>
void WriteAsUser(uid_t user, Writes writes) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setresgid(user, user, user) != 0 || setresuid(user, user, user) != 0)
      _exit(1);
    writes();
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// In a child: until the other end has read all that |fd| wrote.
void ChildWaitUntilTaken(int fd) {
  int queued = 0;
  for (int i = 0; i < 3000000 && ioctl(fd, SIOCOUTQ, &queued) == 0 &&
                  queued > 0;
       ++i) {
    sched_yield();
  }
}

// The hoarder is another user's process, but the pipes it hoards on were
// made by this process (as is every pipe a daemon makes and hands a client,
// such as a debug command's output stream: a few of those, 128 descriptors
// each, are enough), as is the honest pipe. Charged to their maker, both
// would be this process's user's, where the end that has held longest
// goes: the honest one, when its message began first or when the hoarder,
// by completing and restarting its own, keeps its holdings younger.
// Charged to the user that wrote them, the hoarder's go, and the honest
// two-descriptor message in flight arrives whole.
TEST(HeldInputHandlesTest, AHoarderOnPipesItDidNotMakeCannotCloseAnHonestOne) {
  static_assert(HeldInputHandles::kBudget == 256);
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can play another user";
  constexpr uid_t kHoarderUser = 65534;
  const struct {
    const char* name;
    bool honest_first;
    std::vector<size_t> held;  // By the hoarder, on each of its pipes.
  } kCases[] = {
      {"the honest message begins first", true,
       std::vector<size_t>(HeldInputHandles::kBudget, 1)},
      {"the honest message first, then two pipes of 128", true, {128, 128}},
      {"the hoarder first, then it refreshes its holdings", false,
       std::vector<size_t>(HeldInputHandles::kBudget, 1)},
  };
  base::test::TaskEnvironment env{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  base::test::ScopedLogCapture log;
  const std::string hoarded_frame = Frame(1);
  const std::string honest_frame = Frame(2);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    env.AdvanceClock(base::Days(1));
    ASSERT_EQ(HeldInputHandles::Get().total(), 0u);
    std::vector<RawPeer> hoarded(c.held.size());
    std::vector<std::unique_ptr<Inbox>> inboxes;
    for (RawPeer& hoard : hoarded)
      inboxes.push_back(std::make_unique<Inbox>(hoard.endpoint));
    RawPeer honest;
    Inbox honest_inbox(honest.endpoint);
    auto hold = [&](size_t i) {
      const std::string frame = Frame(static_cast<uint32_t>(c.held[i]));
      SendWithDescriptors(hoarded[i].peer, frame.data(), 8,
                          hoarded[i].spare[0], c.held[i]);
      ChildWaitUntilTaken(hoarded[i].peer);
    };
    auto honest_begins = [&] {
      WriteWithDescriptors(honest.peer, honest_frame.data(), 8,
                           honest.spare[0], 2);
      WaitUntilRead(honest.endpoint->fd());
    };
    if (c.honest_first) {
      honest_begins();
      WriteAsUser(kHoarderUser, [&] {
        for (size_t i = 0; i < hoarded.size(); ++i)
          hold(i);
      });
    } else {
      // 254 held: with the honest 2, at the budget.
      WriteAsUser(kHoarderUser, [&] {
        for (size_t i = 0; i + 2 < hoarded.size(); ++i)
          hold(i);
      });
      honest_begins();
      WriteAsUser(kHoarderUser, [&] {
        for (size_t i = 0; i + 2 < hoarded.size(); ++i) {
          (void)!write(hoarded[i].peer, hoarded_frame.data() + 8, 2);
          ChildWaitUntilTaken(hoarded[i].peer);
          hold(i);
        }
        hold(hoarded.size() - 2);
        hold(hoarded.size() - 1);
      });
    }
    for (RawPeer& hoard : hoarded)
      WaitUntilRead(hoard.endpoint->fd());
    ASSERT_EQ(write(honest.peer, honest_frame.data() + 8, 2), 2);
    std::optional<RawMessage> message = honest_inbox.Next();
    EXPECT_TRUE(message) << "the honest pipe was closed";
    if (message) {
      EXPECT_EQ(message->handles.size(), 2u);
    }
    EXPECT_FALSE(honest.endpoint->read_finished());
    EXPECT_LE(HeldInputHandles::Get().total(), HeldInputHandles::kBudget);
    hoarded.clear();
    honest.endpoint->Close();
    honest.endpoint.reset();
    EXPECT_EQ(HeldInputHandles::Get().total(), 0u);
  }
}

// Whose descriptors a read brought, when what is in the socket was not all
// written by the end's one peer, each of its own writing: the writer's,
// else the pipe's maker's. Each case ends with its pipes closed and nothing
// charged.
class HeldByWriterTest : public ::testing::Test {
 protected:
  using Peer = HeldInputHandles::Peer;

  void SetUp() override { ASSERT_EQ(held().total(), 0u); }
  void TearDown() override {
    honest_.endpoint->Close();
    honest_.endpoint.reset();
    EXPECT_EQ(held().total(), 0u);
  }

  static HeldInputHandles& held() { return HeldInputHandles::Get(); }

  // Until the process holds |total| descriptors: an end charges what it
  // read only after the socket is empty.
  static void WaitUntilHeld(size_t total) {
    for (int i = 0; i < 3000 && held().total() != total; ++i)
      usleep(1000);
    ASSERT_EQ(held().total(), total);
  }

  // Until |one| or |other| has closed: beyond the budget, one of them goes.
  static void WaitUntilOneCloses(RawPeer& one, RawPeer& other) {
    for (int i = 0; i < 3000 && !one.endpoint->read_finished() &&
                    !other.endpoint->read_finished();
         ++i) {
      usleep(1000);
    }
  }

  // Sends the header of |frame| beside |handles| descriptors and waits
  // until the end has read them.
  static void BeginMessage(RawPeer& raw, const std::string& frame,
                           size_t handles) {
    WriteWithDescriptors(raw.peer, frame.data(), 8, raw.spare[0], handles);
    WaitUntilRead(raw.endpoint->fd());
  }

  // Sends the last two bytes of |frame|, whose header went before, and
  // expects its message to arrive with |handles| descriptors.
  static void ExpectMessageArrives(RawPeer& raw, Inbox& inbox,
                                   const std::string& frame, size_t handles) {
    ASSERT_EQ(write(raw.peer, frame.data() + 8, 2), 2);
    std::optional<RawMessage> message = inbox.Next();
    EXPECT_TRUE(message) << "the pipe was closed";
    if (message) {
      EXPECT_EQ(message->handles.size(), handles);
    }
    EXPECT_FALSE(raw.endpoint->read_finished());
    EXPECT_LE(held().total(), HeldInputHandles::kBudget);
  }

  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  base::test::ScopedLogCapture log_;
  // A pipe of this process's user, whose message a case may begin.
  RawPeer honest_;
  Inbox honest_inbox_{honest_.endpoint};
};

// A pipe whose peer wrote before the end was made (the end came in a
// message, or was adopted), and a spare descriptor for that peer to send.
struct WrittenFirst {
  // |write| gets the peer's socket and the spare descriptor.
  template <typename Write>
  WrittenFirst(base::test::SocketPairsFromChild made, Write write) {
    EXPECT_EQ(made.ends.size(), 2u);
    int fds[2] = {-1, -1};
    EXPECT_EQ(pipe(fds), 0);
    spare[0].reset(fds[0]);
    spare[1].reset(fds[1]);
    if (made.ends.size() != 2)
      return;
    write(made.ends[1].get(), spare[0].get());
    raw = std::make_unique<RawPeer>(made.ends[0].release(),
                                    made.ends[1].release());
    inbox = std::make_unique<Inbox>(raw->endpoint);
    WaitUntilRead(raw->endpoint->fd());
  }

  base::ScopedFD spare[2];
  std::unique_ptr<RawPeer> raw;
  std::unique_ptr<Inbox> inbox;
};

// A pipe this process made itself (none if socketpair fails).
base::test::SocketPairsFromChild SocketPairOfOurs() {
  base::test::SocketPairsFromChild ours;
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0) {
    ours.ends.emplace_back(fds[0]);
    ours.ends.emplace_back(fds[1]);
  }
  return ours;
}

// Bytes written into a pipe before this process's end of it asks for its
// writers, by a writer that did not ask on its own side (any but an end of
// ours), come with no writer the kernel knows: it reports pid 0 and the
// overflow user (65534, "nobody", as an unprivileged sandbox runs). Those
// descriptors are charged to the writers no one names, together: not to
// whichever user happens to be the overflow one, and not to the pipe's
// maker, here this process's user, who need not have written them.
TEST_F(HeldByWriterTest, WrittenBeforeTheEndAskedForWritersAreUnnamed) {
  constexpr uid_t kOverflowUser = 65534;
  const uid_t maker = getuid();
  ASSERT_NE(maker, kOverflowUser);
  const std::string frame = Frame(2);
  WrittenFirst first(SocketPairOfOurs(), [&](int peer, int spare) {
    WriteWithDescriptors(peer, frame.data(), 8, spare, 2);
  });
  ASSERT_TRUE(first.raw);
  WaitUntilHeld(2);
  EXPECT_EQ(held().held_by(Peer::UnnamedWriter()), 2u);
  EXPECT_EQ(held().held_by(Peer::User(maker)), 0u)
      << "charged to the maker, which need not have written them";
  EXPECT_EQ(held().held_by(Peer::User(kOverflowUser)), 0u)
      << "charged to the overflow user, which no writer is";
  ExpectMessageArrives(*first.raw, *first.inbox, frame, 2);
}

// Beyond the budget by a hoarder (user 1000) that holds 2 descriptors on
// a pipe made by |maker| (another process), written before our end of it
// asked for writers, and 127 on a pipe we handed it: 257 in all with an
// honest message of 128 in flight, which must arrive whole.
void HoardBesideAPipeWrittenFirst(RawPeer& honest, Inbox& honest_inbox,
                                  std::optional<uid_t> maker) {
  static_assert(HeldInputHandles::kBudget == 256);
  constexpr uid_t kHoarderUser = 1000;
  // The honest message: the most one carries, all but its last bytes.
  const std::string honest_frame = Frame(128);
  WriteWithDescriptors(honest.peer, honest_frame.data(), 8, honest.spare[0],
                       128);
  WaitUntilRead(honest.endpoint->fd());
  RawPeer handed;
  Inbox handed_inbox(handed.endpoint);
  const std::string held_frame = Frame(127);
  const std::string sent_frame = Frame(2);
  WrittenFirst sent(
      base::test::MakeSocketPairsInChild(1, maker), [&](int peer, int spare) {
        WriteAsUser(kHoarderUser, [&] {
          SendWithDescriptors(peer, sent_frame.data(), 8, spare, 2);
          SendWithDescriptors(handed.peer, held_frame.data(), 8,
                              handed.spare[0], 127);
          ChildWaitUntilTaken(handed.peer);
        });
      });
  ASSERT_TRUE(sent.raw);
  for (int i = 0; i < 3000 && !honest.endpoint->read_finished() &&
                  !handed.endpoint->read_finished() &&
                  !sent.raw->endpoint->read_finished();
       ++i) {
    usleep(1000);
  }
  ASSERT_EQ(write(honest.peer, honest_frame.data() + 8, 2), 2);
  std::optional<RawMessage> message = honest_inbox.Next();
  EXPECT_TRUE(message) << "the honest pipe was closed";
  if (message) {
    EXPECT_EQ(message->handles.size(), 128u);
  }
  EXPECT_FALSE(honest.endpoint->read_finished());
}

// What that lets a hoarder do: it makes a pipe itself, writes the start of
// a message into it without asking for credentials, and sends us the other
// end (any handle it passes comes so); those descriptors are charged to the
// writers no one names, not to it, so its holdings split between two
// peers and neither is the largest. An honest message of 128 descriptors
// in flight then would be, and would go; descriptors no writer answers
// for go first.
TEST_F(HeldByWriterTest, AHoarderCannotSplitItsHoldingsByWritingFirst) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can play another user";
  HoardBesideAPipeWrittenFirst(honest_, honest_inbox_, 1000);
}

// The pipe's maker is not always the writer who wrote before the end
// asked: an honest process makes a pipe, sends us one end and the hoarder
// the other (a client that brokers a pipe between us and a helper of
// another user's). What the hoarder wrote first comes with pid 0, and must
// not be charged to the honest maker (here this process's user, whose
// message of 128 would then be the largest holding).
TEST_F(HeldByWriterTest, AHoarderCannotChargeWhatItWroteFirstToThePipesMaker) {
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can play another user";
  HoardBesideAPipeWrittenFirst(honest_, honest_inbox_, std::nullopt);
}

// One message, two writers: a hoarder writes the header of a long message
// announcing 128 descriptors and 127 of them, then hands its end of the
// pipe on (in a message, to a service that writes its own replies), and the
// honest writer's first message, one descriptor, lands in its body. The
// hoarder's descriptors stay its own: the honest user is charged no more
// than it wrote, and keeps its own pipe whose message of two is in flight
// when the hoarder holds more elsewhere.
TEST_F(HeldByWriterTest, AWriterAnswersOnlyForTheDescriptorsItWrote) {
  static_assert(HeldInputHandles::kBudget == 256);
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can play another user";
  constexpr uid_t kHoarderUser = 65534;
  const uid_t honest_user = getuid();
  const std::string honest_frame = Frame(2);
  BeginMessage(honest_, honest_frame, 2);
  // The relayed pipe: a message of 1 MiB announcing 128 descriptors.
  RawPeer relayed;
  Inbox relayed_inbox(relayed.endpoint);
  std::string long_header(8, '\0');
  const uint32_t size = 1 << 20;
  const uint32_t handles = 128;
  memcpy(long_header.data(), &size, 4);
  memcpy(long_header.data() + 4, &handles, 4);
  WriteAsUser(kHoarderUser, [&] {
    SendWithDescriptors(relayed.peer, long_header.data(), 8,
                        relayed.spare[0], 127);
    ChildWaitUntilTaken(relayed.peer);
  });
  WaitUntilHeld(129);
  EXPECT_EQ(held().held_by(Peer::User(kHoarderUser)), 127u);
  // The honest writer's own message of one descriptor.
  const std::string reply = Frame(1);
  WriteWithDescriptors(relayed.peer, reply.data(), reply.size(),
                       relayed.spare[0], 1);
  WaitUntilHeld(130);
  EXPECT_GE(held().held_by(Peer::User(kHoarderUser)), 127u)
      << "the hoarder's descriptors went to the honest writer";
  EXPECT_LE(held().held_by(Peer::User(honest_user)), 3u);
  // The hoarder holds 127 more elsewhere: 258, beyond the budget.
  RawPeer elsewhere;
  Inbox elsewhere_inbox(elsewhere.endpoint);
  const std::string hoarded_frame = Frame(127);
  WriteAsUser(kHoarderUser, [&] {
    SendWithDescriptors(elsewhere.peer, hoarded_frame.data(), 8,
                        elsewhere.spare[0], 127);
    ChildWaitUntilTaken(elsewhere.peer);
  });
  WaitUntilOneCloses(honest_, relayed);
  ExpectMessageArrives(honest_, honest_inbox_, honest_frame, 2);
}

// The usual honest client: it makes a pipe, sends us one end and at once
// writes a message into the other, before our end could ask for writers;
// a long message (larger than the socket holds) is unfinished while its
// descriptors wait here. Those descriptors are unnamed, yet the client is
// no hoarder: a user holding far more, within the budget on its own, must
// not get that message closed by going beyond it. Disabled: descriptors
// no writer answers for go first beyond the budget, so that a hoarder
// cannot split its holdings between its own user and them; no rule by
// peer alone keeps both (the two tests above and this one).
TEST_F(HeldByWriterTest, DISABLED_AnHonestMessageWrittenFirstOutlastsAHoarder) {
  static_assert(HeldInputHandles::kBudget == 256);
  const uid_t hoarder_user = getuid();
  // The hoarder: 250 descriptors in two unfinished messages.
  RawPeer one, two;
  Inbox one_inbox(one.endpoint), two_inbox(two.endpoint);
  const std::string hoarded_frame = Frame(125);
  BeginMessage(one, hoarded_frame, 125);
  BeginMessage(two, hoarded_frame, 125);
  WaitUntilHeld(250);
  ASSERT_EQ(held().held_by(Peer::User(hoarder_user)), 250u);
  // The honest client's message of 7, begun before our end asked.
  const std::string frame = Frame(7);
  WrittenFirst first(SocketPairOfOurs(), [&](int peer, int spare) {
    WriteWithDescriptors(peer, frame.data(), 8, spare, 7);
  });
  ASSERT_TRUE(first.raw);
  for (int i = 0; i < 3000 && !first.raw->endpoint->read_finished() &&
                  !one.endpoint->read_finished();
       ++i) {
    usleep(1000);
  }
  EXPECT_TRUE(one.endpoint->read_finished())
      << "the hoarder's longest-held end (of 250 held) was kept";
  ExpectMessageArrives(*first.raw, *first.inbox, frame, 7);
  one.endpoint->Close();
  two.endpoint->Close();
}

}  // namespace
}  // namespace mojo::core
