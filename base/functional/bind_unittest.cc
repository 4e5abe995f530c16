/*
 * Runs, moves, resets, cancels and drops callbacks made by BindOnce and BindRepeating, and checks
 * the effects from outside them. Counter records method calls and hands out weak pointers;
 * DeleteTracker and Shared set a bool in the test when they are destroyed, so that bool must
 * outlive them. Ownership tests keep the callback in an inner scope and read the flag after it
 * closes. Tests that depend on how a OnceCallback stores its state loop over kStateKinds, so the
 * same steps run against both forms.
 */
#include "base/functional/bind.h"

#include <memory>
#include <string>
#include <utility>

#include "base/functional/callback.h"
#include "base/functional/callback_helpers.h"
#include "base/memory/ref_counted.h"
#include "base/memory/weak_ptr.h"
#include "gtest/gtest.h"

namespace base {
namespace {

int Add(int a, int b) { return a + b; }

// Taking the unique_ptr by value means this compiles as a bind target only if the stored argument
// is moved into the call.
std::string Join(std::string a, const std::string& b, std::unique_ptr<int> c) {
  return a + b + std::to_string(*c);
}

class Counter {
 public:
  void Increment() { ++count_; }
  void AddTo(int n) { count_ += n; }
  int count() const { return count_; }
  WeakPtr<Counter> GetWeakPtr() { return weak_factory_.GetWeakPtr(); }
  void Invalidate() { weak_factory_.InvalidateWeakPtrs(); }

 private:
  int count_ = 0;
  // Declared last so that it is destroyed first, which invalidates weak pointers before the other
  // members go.
  WeakPtrFactory<Counter> weak_factory_{this};
};

class DeleteTracker {
 public:
  explicit DeleteTracker(bool* deleted) : deleted_(deleted) {}
  ~DeleteTracker() { *deleted_ = true; }
  int value() const { return 7; }

 private:
  bool* deleted_;
};

class Shared : public RefCounted<Shared> {
 public:
  explicit Shared(bool* deleted) : deleted_(deleted) {}
  int value() const { return 3; }

 private:
  friend class RefCounted<Shared>;
  // Private, with RefCounted as a friend, so the object can only be destroyed by dropping its last
  // reference.
  ~Shared() { *deleted_ = true; }
  bool* deleted_;
};

TEST(BindTest, PartialApplicationOfFunctionsAndLambdas) {
  EXPECT_EQ(5, BindOnce(&Add, 2).Run(3));
  EXPECT_EQ(5, BindOnce(&Add, 2, 3).Run());
  // The bound 10 is passed as an lvalue and survives each run: 10 + 1 = 11, then 10 + 2 = 12.
  RepeatingCallback<int(int)> add_ten = BindRepeating(&Add, 10);
  EXPECT_EQ(11, add_ten.Run(1));
  EXPECT_EQ(12, add_ten.Run(2));  // Runs again.
  EXPECT_EQ(9, BindOnce([](int a, int b) { return a * b; }, 3).Run(3));
  // A callback is itself a functor.
  EXPECT_EQ(13, BindOnce(add_ten, 3).Run());
}

TEST(BindTest, OnceCallbackMovesMoveOnlyArgumentsIn) {
  auto cb = BindOnce(&Join, std::string("a"), std::string("b"),
                     std::make_unique<int>(1));
  EXPECT_FALSE(cb.is_null());
  EXPECT_EQ("ab1", std::move(cb).Run());
  EXPECT_TRUE(cb.is_null());  // Consumed by running.
}

TEST(BindTest, RepeatingConvertsToOnceAndSharesState) {
  int calls = 0;
  RepeatingClosure r = BindRepeating([](int* c) { ++*c; }, &calls);
  RepeatingClosure copy = r;
  // Converts a copy of r, so r stays usable. All three callbacks hold the same state and so the
  // same pointer to calls, which ends at 3.
  OnceClosure once = r;
  std::move(once).Run();
  copy.Run();
  r.Run();
  EXPECT_EQ(3, calls);
  EXPECT_TRUE(copy == r);
}

TEST(BindTest, NullAndDoNothing) {
  OnceClosure null_cb;
  EXPECT_TRUE(null_cb.is_null());
  EXPECT_FALSE(null_cb);
  OnceCallback<void(int, const std::string&)> nothing = DoNothing();
  std::move(nothing).Run(1, "x");
  RepeatingCallback<void(int)> r = DoNothing();
  r.Run(1);
  // The death test runs its statement in a child process and matches "null" against the message of
  // the failed CHECK.
  EXPECT_DEATH(std::move(null_cb).Run(), "null");
}

TEST(BindTest, MethodsThroughEveryReceiverKind) {
  Counter counter;
  BindOnce(&Counter::Increment, Unretained(&counter)).Run();
  // A raw receiver pointer needs no wrapper: it is stored and passed as a plain argument. The
  // three calls add 1, 2 and 3, hence 6.
  BindOnce(&Counter::AddTo, &counter, 2).Run();
  BindRepeating(&Counter::AddTo, counter.GetWeakPtr()).Run(3);
  EXPECT_EQ(6, counter.count());

  bool owned_deleted = false;
  {
    auto cb = BindRepeating(&DeleteTracker::value,
                            Owned(new DeleteTracker(&owned_deleted)));
    EXPECT_EQ(7, cb.Run());
    EXPECT_FALSE(owned_deleted);
  }
  EXPECT_TRUE(owned_deleted);  // The callback owned it.

  bool shared_deleted = false;
  {
    scoped_refptr<Shared> shared = MakeRefCounted<Shared>(&shared_deleted);
    auto cb =
        BindOnce([](Shared* s) { return s->value(); }, RetainedRef(shared));
    // Drops the test's own reference, leaving the one inside the callback as the last.
    shared = nullptr;
    EXPECT_FALSE(shared_deleted);  // The callback keeps a reference.
    EXPECT_EQ(3, std::move(cb).Run());
  }
  EXPECT_TRUE(shared_deleted);
}

TEST(BindTest, WeakReceiverAfterInvalidationDoesNothing) {
  struct Case {
    const char* name;
    bool destroy;  // Destroy the receiver instead of invalidating.
  } cases[] = {{"invalidated", false}, {"destroyed", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Held by pointer so that one case can destroy the receiver while both callbacks still exist.
    auto counter = std::make_unique<Counter>();
    OnceClosure once = BindOnce(&Counter::Increment, counter->GetWeakPtr());
    RepeatingCallback<void(int)> rep =
        BindRepeating(&Counter::AddTo, counter->GetWeakPtr());
    EXPECT_FALSE(once.IsCancelled());
    if (c.destroy)
      counter.reset();
    else
      counter->Invalidate();
    EXPECT_TRUE(once.IsCancelled());
    EXPECT_FALSE(rep.MaybeValid());
    std::move(once).Run();  // Must not touch the receiver.
    rep.Run(5);
    // Only the invalidated case still has a counter to read; in the other, getting here without
    // touching freed memory is the point.
    if (counter) {
      EXPECT_EQ(0, counter->count());
    }
  }
}

TEST(BindTest, WeakPtrAsPlainArgumentIsPassedThrough) {
  Counter counter;
  WeakPtr<Counter> weak = counter.GetWeakPtr();
  counter.Invalidate();
  // Only a method receiver makes a call weak; a plain parameter is passed.
  bool ran = false;
  // If this call were treated as weak, the lambda would be skipped and ran would stay false.
  BindOnce([](bool* r, WeakPtr<Counter> w) { *r = !w; }, &ran, weak).Run();
  EXPECT_TRUE(ran);
}

// Small bound states with plain arguments live inside the OnceCallback;
// others (here: a std::string argument) in a shared heap state. Both kinds
// must behave alike, so each case below runs with both.
struct StateKind {
  const char* name;
  OnceClosure (*bind)(int* target, int value);
};
const StateKind kStateKinds[] = {
    {"in place",
     [](int* target, int value) {
       return BindOnce([](int* t, int v) { *t = v; }, target, value);
     }},
    {"shared",
     [](int* target, int value) {
       // The std::string is not trivially copyable, which forces the heap state. Converting to
       // text and back makes both kinds write the same int.
       return BindOnce([](int* t, const std::string& v) { *t = std::stoi(v); },
                       target, std::to_string(value));
     }},
};

TEST(BindTest, OnceCallbackMovesAndResetsWithEitherStateKind) {
  for (const StateKind& kind : kStateKinds) {
    SCOPED_TRACE(kind.name);
    int target = 0;
    OnceClosure a = kind.bind(&target, 1);
    OnceClosure b = std::move(a);
    EXPECT_TRUE(a.is_null());
    EXPECT_FALSE(b.is_null());
    EXPECT_FALSE(b.IsCancelled());
    EXPECT_TRUE(b.MaybeValid());

    // Assigning over a callback replaces it; the old one never runs.
    OnceClosure c = kind.bind(&target, 2);
    // The callback that would write 2 is dropped here, so target ends as 1, the value bound into
    // a.
    c = std::move(b);
    OnceClosure& alias = c;
    // Reaches operator= with both sides the same object, which must return early and leave the
    // state alone.
    c = std::move(alias);  // Self-assignment keeps it.
    std::move(c).Run();
    EXPECT_EQ(1, target);
    EXPECT_TRUE(c.is_null());

    OnceClosure d = kind.bind(&target, 3);
    // Destroys the state without running it, so target stays 1 and does not become 3.
    d.Reset();
    EXPECT_TRUE(d.is_null());
    EXPECT_EQ(1, target);
  }
}

// A callback stored in an object may, while running, replace itself or
// destroy its owner: running must not touch the callback after the call.
struct CallbackHolder {
  OnceClosure callback;
};

TEST(BindTest, RunningCallbackMayReplaceItselfOrDestroyItsOwner) {
  for (const StateKind& kind : kStateKinds) {
    SCOPED_TRACE(kind.name);
    int target = 0;
    CallbackHolder holder;
    // The bound OnceClosure is not trivially copyable, so this outer callback always has a heap
    // state; kind varies only the replacement. Run() empties holder.callback before the call, so
    // the lambda's assignment is not overwritten afterwards.
    holder.callback =
        BindOnce([](CallbackHolder* h,
                    OnceClosure next) { h->callback = std::move(next); },
                 &holder, kind.bind(&target, 5));
    std::move(holder.callback).Run();
    // Stops the test here on failure, because running a null callback would abort the whole
    // process.
    ASSERT_FALSE(holder.callback.is_null());  // The replacement stays.
    std::move(holder.callback).Run();
    EXPECT_EQ(5, target);

    auto owner = std::make_unique<CallbackHolder>();
    OnceClosure inner = kind.bind(&target, 6);
    // Two bound pointers fit in place, so this covers the other storage form. Run() works from a
    // copy of the bytes on its stack, which is why next is still readable after the holder has
    // been deleted.
    owner->callback = BindOnce(
        [](std::unique_ptr<CallbackHolder>* o, OnceClosure* next) {
          o->reset();  // Destroys the running callback's storage.
          std::move(*next).Run();
        },
        &owner, &inner);
    std::move(owner->callback).Run();
    EXPECT_FALSE(owner);
    EXPECT_EQ(6, target);
  }
}

TEST(BindTest, OnceCallbackEquality) {
  int target = 0;
  for (const StateKind& kind : kStateKinds) {
    SCOPED_TRACE(kind.name);
    OnceClosure a = kind.bind(&target, 1);
    OnceClosure b = kind.bind(&target, 1);
    EXPECT_TRUE(a == a);
    // Equality compares identity, not content: the same function and arguments bound twice are
    // still unequal.
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(a == nullptr);
  }
  EXPECT_TRUE(OnceClosure() == OnceClosure());
  // Once callbacks made from one repeating callback share its state.
  RepeatingClosure r = BindRepeating([] {});
  EXPECT_TRUE(OnceClosure(r) == OnceClosure(r));
}

TEST(BindTest, BoundArgumentsOfADroppedCallbackAreDestroyed) {
  bool deleted = false;
  {
    OnceClosure cb =
        BindOnce([](DeleteTracker*) {}, Owned(new DeleteTracker(&deleted)));
    // The move hands over the single reference, so the tracker is destroyed when moved leaves the
    // scope, without the callback ever running.
    OnceClosure moved = std::move(cb);
  }
  EXPECT_TRUE(deleted);
}

TEST(BindTest, StdRefPassesByReference) {
  int value = 1;
  // A plain bound int would reach a once call as an rvalue, which cannot bind to int&; std::ref
  // supplies the lvalue.
  BindOnce([](int& v) { v = 5; }, std::ref(value)).Run();
  EXPECT_EQ(5, value);
}

}  // namespace
}  // namespace base
