/*
 * Tests when a WeakPtr reads as null: after its factory is destroyed, after InvalidateWeakPtrs(),
 * and when default-constructed. It also covers conversion to a base class pointer and a pointer
 * made on another thread.
 */
#include "base/memory/weak_ptr.h"

#include <memory>
#include <thread>

#include "gtest/gtest.h"

namespace base {
namespace {

struct Base {
  virtual ~Base() = default;
};
struct Derived : Base {
  WeakPtrFactory<Derived> weak_factory{this};
};

TEST(WeakPtrTest, InvalidatedByFactoryDestructionAndByInvalidate) {
  auto d = std::make_unique<Derived>();
  WeakPtr<Derived> first = d->weak_factory.GetWeakPtr();
  WeakPtr<Base> as_base = first;  // Converts to a base class pointer.
  EXPECT_EQ(d.get(), first.get());
  EXPECT_EQ(d.get(), as_base.get());
  EXPECT_TRUE(d->weak_factory.HasWeakPtrs());

  d->weak_factory.InvalidateWeakPtrs();
  EXPECT_FALSE(first);
  EXPECT_FALSE(as_base);
  EXPECT_TRUE(first.WasInvalidated());
  // The factory now holds a fresh flag. The two old pointers share the previous one, so they no
  // longer count.
  EXPECT_FALSE(d->weak_factory.HasWeakPtrs());

  // Pointers made after invalidation are valid again.
  WeakPtr<Derived> second = d->weak_factory.GetWeakPtr();
  EXPECT_TRUE(second);
  d.reset();
  EXPECT_EQ(nullptr, second.get());
  EXPECT_FALSE(second.MaybeValid());
}

TEST(WeakPtrTest, DefaultIsNullAndNotInvalidated) {
  WeakPtr<Derived> p;
  EXPECT_FALSE(p);
  EXPECT_FALSE(p.WasInvalidated());
  EXPECT_DEATH(*p, "invalid WeakPtr");
}

TEST(WeakPtrTest, CopiedOnAnotherThreadThenUsedOnOwner) {
  Derived d;
  WeakPtr<Derived> carried;
  std::thread t([&] { carried = d.weak_factory.GetWeakPtr(); });
  // The join orders the write to carried before the read below, which would otherwise race with
  // it.
  t.join();
  EXPECT_EQ(&d, carried.get());
}

}  // namespace
}  // namespace base
