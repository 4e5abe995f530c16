/*
 * Runs tables of charges through a quota of two items per peer and four in all, then checks the
 * verdict and the item Check proposes for one more. The first table gives each user a single
 * process, so the peer's count and the user's coincide; the second spreads users over processes to
 * show which count decides. The last test follows the counters through adds and removes. Each row
 * builds its own quota, so arrival order starts afresh and rows do not affect one another.
 */
#include "base/peer_quota.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace base {
namespace {

using Verdict = PeerQuota::Verdict;
using Evict = PeerQuota::Evict;

// Each peer of these rows is a user with one process (its id as both).
PeerQuota::Peer Alone(uint64_t id) { return {.user = id, .process = id}; }

TEST(PeerQuotaTest, DecidesForOneMoreItemOfAPeer) {
  // Items are charged in the order listed ({peer, item}), then |removed|
  // are released; then |asking| asks for one more. Limits: 2 per peer, 4
  // in all.
  const struct {
    const char* name;
    // The position in this list, not the item's number, sets its age.
    std::vector<std::pair<uint64_t, uint64_t>> added;
    // May name an item that was never added: Remove then returns false, which the loop below
    // ignores.
    std::vector<uint64_t> removed;
    Evict evict;
    uint64_t asking;
    Verdict verdict;
    uint64_t evicted;  // For kRoomAfterEvicting.
  } cases[] = {
      {"room below both bounds", {{1, 10}, {2, 20}}, {}, Evict::kOldest, 1,
       Verdict::kRoom, 0},
      {"the peer's bound", {{1, 10}, {1, 11}}, {}, Evict::kOldest, 1,
       Verdict::kPeerFull, 0},
      {"the peer's bound holds while others have room",
       {{1, 10}, {1, 11}, {2, 20}, {2, 21}}, {}, Evict::kOldest, 1,
       Verdict::kPeerFull, 0},
      {"all taken: a new peer takes the oldest of the peer holding the most",
       {{1, 10}, {2, 20}, {2, 21}, {3, 30}}, {}, Evict::kOldest, 4,
       Verdict::kRoomAfterEvicting, 20},
      {"all taken: or its newest",
       {{1, 10}, {2, 20}, {2, 21}, {3, 30}}, {}, Evict::kNewest, 4,
       Verdict::kRoomAfterEvicting, 21},
      {"tied holders: the oldest item of theirs goes",
       {{1, 10}, {1, 11}, {2, 20}, {2, 21}}, {}, Evict::kOldest, 3,
       Verdict::kRoomAfterEvicting, 10},
      {"tied holders: or the newest",
       {{1, 10}, {1, 11}, {2, 20}, {2, 21}}, {}, Evict::kNewest, 3,
       Verdict::kRoomAfterEvicting, 21},
      {"one item each: a long-held one stays when the newest go",
       {{1, 10}, {2, 20}, {3, 30}, {4, 40}}, {}, Evict::kNewest, 5,
       Verdict::kRoomAfterEvicting, 40},
      {"a peer holding fewer than the most takes from it",
       {{1, 10}, {1, 11}, {2, 20}, {3, 30}}, {}, Evict::kOldest, 2,
       Verdict::kRoomAfterEvicting, 10},
      {"a peer holding as many as any other is refused",
       {{1, 10}, {2, 20}, {3, 30}, {4, 40}}, {}, Evict::kOldest, 1,
       Verdict::kAllTaken, 0},
      {"a peer holding the most is refused",
       {{1, 10}, {1, 11}, {2, 20}, {3, 30}}, {}, Evict::kOldest, 1,
       Verdict::kPeerFull, 0},
      {"a released item makes room",
       {{1, 10}, {1, 11}, {2, 20}, {2, 21}}, {11}, Evict::kOldest, 3,
       Verdict::kRoom, 0},
      {"a peer's released items are no longer its",
       {{1, 10}, {1, 11}, {2, 20}}, {10, 11}, Evict::kOldest, 1,
       Verdict::kRoom, 0},
      {"releasing an unknown item changes nothing",
       {{1, 10}, {1, 11}, {2, 20}, {2, 21}}, {99}, Evict::kOldest, 3,
       Verdict::kRoomAfterEvicting, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PeerQuota quota({.per_peer = 2, .in_all = 4}, c.evict);
    // Add does not enforce the limits, so a row has to stay within 2 and 4 by itself to describe a
    // state that following Check would produce.
    for (const auto& [peer, item] : c.added)
      quota.Add(Alone(peer), item);
    for (uint64_t item : c.removed)
      quota.Remove(item);
    // In the tied rows users 1 and 2 hold two items each, with orders 0, 1 and 2, 3. For kOldest
    // the candidates are orders 0 and 2, so item 10 goes; for kNewest they are 1 and 3, so item 21
    // goes.
    const PeerQuota::Decision decision = quota.Check(Alone(c.asking));
    EXPECT_EQ(decision.verdict, c.verdict);
    EXPECT_EQ(decision.held_by_peer, quota.held_by(Alone(c.asking)));
    // With the other verdicts no victim is chosen and |evict| keeps its default, so there is
    // nothing to compare.
    if (c.verdict == Verdict::kRoomAfterEvicting) {
      EXPECT_EQ(decision.evict, c.evicted);
      // Has to run before the Remove below, which lowers that user's count.
      EXPECT_EQ(decision.evict_user_holds,
                quota.held_by_user(decision.evict_user));
      // Shows that the proposed id is one the quota really holds, as Remove returns false for
      // others.
      EXPECT_TRUE(quota.Remove(decision.evict));
    }
  }
}

// A peer is a process of a user: its own items are bounded per process,
// and at the bound of all the users are weighed, not the processes.
TEST(PeerQuotaTest, BoundsEachProcessAndWeighsUsers) {
  // Items are charged in the order listed ({{user, process}, item}); then
  // |asking| asks for one more. Limits: 2 per peer, 4 in all.
  using Peer = PeerQuota::Peer;
  const struct {
    const char* name;
    std::vector<std::pair<Peer, uint64_t>> added;
    Evict evict;
    // Need not hold anything itself: process {1, 3} can ask with no items while user 1 already
    // holds four.
    Peer asking;
    Verdict verdict;
    uint64_t evicted;  // For kRoomAfterEvicting.
    // Checked on its own because the item alone does not show that the decision names the right
    // holder.
    uint64_t evicted_user;
  } cases[] = {
      {"a process is held to its bound",
       {{{1, 1}, 10}, {{1, 1}, 11}}, Evict::kOldest, {1, 1},
       Verdict::kPeerFull, 0, 0},
      {"another process of its user has room of its own",
       {{{1, 1}, 10}, {{1, 1}, 11}}, Evict::kOldest, {1, 2},
       Verdict::kRoom, 0, 0},
      {"the same process id under another user is another peer",
       {{{1, 7}, 10}, {{1, 7}, 11}}, Evict::kOldest, {2, 7},
       Verdict::kRoom, 0, 0},
      {"a user's many processes give way to another user's",
       {{{1, 1}, 10}, {{1, 2}, 11}, {{1, 3}, 12}, {{1, 4}, 13}},
       Evict::kOldest, {2, 1}, Verdict::kRoomAfterEvicting, 10, 1},
      {"a user holding fewer takes from the most though its process "
       "holds as many as any",
       {{{1, 1}, 10}, {{1, 2}, 11}, {{2, 1}, 20}, {{1, 3}, 12}},
       Evict::kNewest, {2, 1}, Verdict::kRoomAfterEvicting, 12, 1},
      {"the newest of that user's items, whichever process holds it",
       {{{1, 1}, 10}, {{1, 1}, 11}, {{1, 2}, 12}, {{2, 1}, 20}},
       Evict::kNewest, {2, 2}, Verdict::kRoomAfterEvicting, 12, 1},
      {"a new process of the user holding the most takes nothing",
       {{{1, 1}, 10}, {{1, 1}, 11}, {{1, 2}, 12}, {{1, 2}, 13}},
       Evict::kOldest, {1, 3}, Verdict::kAllTaken, 0, 0},
      {"nor from another user holding fewer",
       {{{1, 1}, 10}, {{1, 2}, 11}, {{1, 3}, 12}, {{2, 1}, 20}},
       Evict::kOldest, {1, 4}, Verdict::kAllTaken, 0, 0},
      {"a user holding as many as any other is refused",
       {{{1, 1}, 10}, {{1, 2}, 11}, {{2, 1}, 20}, {{2, 2}, 21}},
       Evict::kOldest, {2, 3}, Verdict::kAllTaken, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PeerQuota quota({.per_peer = 2, .in_all = 4}, c.evict);
    for (const auto& [peer, item] : c.added)
      quota.Add(peer, item);
    // Where user 2 asks with one item against three of user 1, all four places are taken and 3 >
    // 1, so user 1 gives way. Its orders are 0, 1 and 3, and the newest, order 3, is item 12.
    // Weighing processes instead would find one item each and refuse.
    const PeerQuota::Decision decision = quota.Check(c.asking);
    EXPECT_EQ(decision.verdict, c.verdict);
    EXPECT_EQ(decision.held_by_peer, quota.held_by(c.asking));
    // This count can differ from the one above: {1, 3} holds 0 while its user holds 4, and it is
    // the 4 that leads to kAllTaken.
    EXPECT_EQ(decision.held_by_user, quota.held_by_user(c.asking.user));
    if (c.verdict == Verdict::kRoomAfterEvicting) {
      EXPECT_EQ(decision.evict, c.evicted);
      EXPECT_EQ(decision.evict_user, c.evicted_user);
      EXPECT_EQ(decision.evict_user_holds, quota.held_by_user(c.evicted_user));
    }
  }
}

TEST(PeerQuotaTest, CountsPerPeerPerUserAndInAll) {
  PeerQuota quota({.per_peer = 2, .in_all = 4}, Evict::kOldest);
  // Two processes of user 1 and one of user 2, so that the per-process and per-user counts come
  // out different.
  quota.Add({1, 1}, 10);
  quota.Add({1, 1}, 11);
  quota.Add({1, 2}, 12);
  quota.Add({2, 1}, 20);
  EXPECT_EQ(quota.size(), 4u);
  EXPECT_EQ(quota.held_by({1, 1}), 2u);
  EXPECT_EQ(quota.held_by({1, 2}), 1u);
  EXPECT_EQ(quota.held_by({2, 1}), 1u);
  // An unknown peer counts as 0; the lookup is const and leaves no empty entry behind.
  EXPECT_EQ(quota.held_by({3, 1}), 0u);
  EXPECT_EQ(quota.held_by_user(1), 3u);
  EXPECT_EQ(quota.held_by_user(2), 1u);
  EXPECT_TRUE(quota.Remove(10));
  // The second release finds no charge and returns before touching a counter, so the counts below
  // are down by one, not two.
  EXPECT_FALSE(quota.Remove(10));
  EXPECT_EQ(quota.held_by({1, 1}), 1u);
  EXPECT_EQ(quota.held_by_user(1), 2u);
  EXPECT_EQ(quota.size(), 3u);
  // This was the last item of {1, 2}, so that peer's entry goes, while user 1 stays with item 11
  // of its other process.
  EXPECT_TRUE(quota.Remove(12));
  EXPECT_EQ(quota.held_by({1, 2}), 0u);
  EXPECT_EQ(quota.held_by_user(1), 1u);
}

}  // namespace
}  // namespace base
