/*
 * Tests a boolean member against a real service built on a temporary directory: value and callback
 * tracking on one sequence, refusal of a value of another type, and delivery to a holder moved to
 * a second thread. Each test gets a fresh fixture whose single registered preference defaults to
 * false, so a true reading shows that a change arrived.
 */
#include "components/prefs/pref_member.h"

#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "base/threading/thread.h"
#include "components/prefs/pref_registry.h"
#include "components/prefs/pref_service.h"
#include "components/prefs/pref_service_factory.h"
#include "gtest/gtest.h"

namespace {

class PrefMemberTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(temp_dir_.CreateUniqueTempDir());
    factory_.SetUserPrefsFile(temp_dir_.GetPath().Append(".yarnet.conf"),
                              env_.GetMainThreadTaskRunner());
    registry_ = base::MakeRefCounted<PrefRegistry>();
    registry_->RegisterBoolean("opt-in.stats", false);
    prefs_ = factory_.Create(registry_);
  }

  // Declared first, so destroyed last: SetUp and each member's holder take their task runner from
  // it.
  base::test::TaskEnvironment env_;
  base::ScopedTempDir temp_dir_;
  PrefServiceFactory factory_;
  base::scoped_refptr<PrefRegistry> registry_;
  std::unique_ptr<PrefService> prefs_;
};

TEST_F(PrefMemberTest, FollowsThePreferenceAndRunsTheCallback) {
  // Declared before member because the callback keeps a raw pointer to it.
  std::vector<std::string> calls;
  BooleanPrefMember member;
  member.Init("opt-in.stats", prefs_.get(),
              base::BindRepeating(
                  [](std::vector<std::string>* calls, std::string_view path) {
                    calls->emplace_back(path);
                  },
                  &calls));
  EXPECT_FALSE(member.GetValue());
  EXPECT_TRUE(member.IsUserModifiable());
  EXPECT_FALSE(member.IsManaged());

  // Needs no run loop: the holder was created on this sequence, so the report stores the value
  // directly.
  prefs_->SetBoolean("opt-in.stats", true);
  EXPECT_TRUE(member.GetValue());
  EXPECT_EQ(std::vector<std::string>{"opt-in.stats"}, calls);

  // The member's own write reaches the service but not its callback.
  member.SetValue(false);
  EXPECT_FALSE(prefs_->GetBoolean("opt-in.stats"));
  EXPECT_FALSE(member.GetValue());
  EXPECT_EQ(1u, calls.size());

  // Clearing the user value is a change too.
  prefs_->ClearPref("opt-in.stats");
  // False was stored and the default is false too, so the callback counts reports, not differences
  // in value.
  EXPECT_EQ(2u, calls.size());

  // After Destroy the service no longer knows the member.
  member.Destroy();
  prefs_->SetBoolean("opt-in.stats", true);
  EXPECT_EQ(2u, calls.size());
}

TEST_F(PrefMemberTest, NonBooleanValueKeepsTheOldOne) {
  BooleanPrefMember member;
  member.Init("opt-in.stats", prefs_.get());
  prefs_->SetBoolean("opt-in.stats", true);
  ASSERT_TRUE(member.GetValue());
  // Registered again with another type after the service cached it: the
  // effective value is now an integer, which a boolean member refuses.
  registry_->RegisterInteger("opt-in.stats", 5);
  // Reported by hand; UpdateValueInternal returns false for the integer 5, so the stored true
  // stays.
  member.OnPrefChanged(prefs_.get(), "opt-in.stats");
  EXPECT_TRUE(member.GetValue());
}

TEST_F(PrefMemberTest, ChangeFromAnotherSequenceIsAppliedOnTheHolders) {
  base::Thread holder_thread("holder");
  ASSERT_TRUE(holder_thread.Start());

  base::RunLoop run_loop;
  bool value_in_callback = false;
  bool callback_on_holder_thread = false;
  BooleanPrefMember member;
  auto runner = holder_thread.task_runner();
  member.Init(
      "opt-in.stats", prefs_.get(),
      base::BindRepeating(
          [](BooleanPrefMember* member, base::SingleThreadTaskRunner* runner,
             bool* value, bool* on_thread, base::RepeatingClosure quit,
             std::string_view) {
            *on_thread = runner->BelongsToCurrentThread();
            *value = member->GetValue();
            // Quits last, because the test reads both results once the loop ends.
            quit.Run();
          },
          &member, runner.get(), &value_in_callback, &callback_on_holder_thread,
          run_loop.QuitClosure()));
  // Loads false here, then hands over the holder, so the change below has to be posted to the
  // thread.
  member.MoveToSequence(runner);

  prefs_->SetBoolean("opt-in.stats", true);
  run_loop.Run();
  EXPECT_TRUE(callback_on_holder_thread);
  EXPECT_TRUE(value_in_callback);
  // Joins the thread while member and the results its callback points to still exist.
  holder_thread.Stop();
}

}  // namespace
