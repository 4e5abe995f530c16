/*
 * Tests that dropping the last reference deletes the object exactly once, with the plain and with
 * the atomic counter. The destructors increment an int owned by the test, which can still be read
 * after the object has gone.
 */
#include "base/memory/ref_counted.h"

#include <thread>
#include <vector>

#include "gtest/gtest.h"

namespace base {
namespace {

class Tracked : public RefCountedThreadSafe<Tracked> {
 public:
  explicit Tracked(int* deletions) : deletions_(deletions) {}

 private:
  friend class RefCountedThreadSafe<Tracked>;
  ~Tracked() { ++*deletions_; }
  int* deletions_;
};

class Single : public RefCounted<Single> {
 public:
  explicit Single(int* deletions) : deletions_(deletions) {}

 private:
  friend class RefCounted<Single>;
  ~Single() { ++*deletions_; }
  int* deletions_;
};

TEST(RefCountedTest, LastReferenceDeletesOnce) {
  int deletions = 0;
  {
    scoped_refptr<Single> a = MakeRefCounted<Single>(&deletions);
    EXPECT_TRUE(a->HasOneRef());
    scoped_refptr<Single> b = a;
    EXPECT_FALSE(a->HasOneRef());
    scoped_refptr<Single> c = std::move(b);
    EXPECT_EQ(nullptr, b);
    // The move left b empty, so this drops one of two references and c keeps the object alive.
    a = nullptr;
    EXPECT_EQ(0, deletions);
  }
  EXPECT_EQ(1, deletions);
}

TEST(RefCountedTest, ThreadSafeCountsAcrossThreads) {
  int deletions = 0;
  scoped_refptr<Tracked> shared = MakeRefCounted<Tracked>(&deletions);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    // Each closure holds its own reference until its thread finishes, so only after the joins is
    // shared the sole holder.
    threads.emplace_back([shared] {
      for (int j = 0; j < 1000; ++j) scoped_refptr<Tracked> copy = shared;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_TRUE(shared->HasOneRef());
  shared.reset();
  EXPECT_EQ(1, deletions);
}

}  // namespace
}  // namespace base
