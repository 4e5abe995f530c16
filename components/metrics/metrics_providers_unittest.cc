/*
 * Checks how metrics providers are called and what they put into a log's system profile. Fake
 * providers write their hooks into one journal, which shows the order in which ProviderFanOut
 * reaches them. The stability tests count events into preferences, then watch the counts move into
 * a profile and histograms. The trial test checks which trials a profile gets, given the time at
 * which its log was created.
 */
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/test/metrics/histogram_tester.h"
#include "base/test/task_environment.h"
#include "components/metrics/extra_trial_registry.h"
#include "components/metrics/provider_fan_out.h"
#include "components/metrics/stability_count_provider.h"
#include "components/metrics/test/test_local_state.h"
#include "components/metrics/trial_list_provider.h"
#include "components/prefs/pref_service.h"
#include "gtest/gtest.h"
#include "protos/metrics/usage_metrics_log.pb.h"

namespace ondrel {
namespace {

// Notes every hook it gets into a shared journal.
class JournalProvider : public MetricsProvider {
 public:
  // |journal| is shared and not owned; it has to outlive the provider.
  JournalProvider(std::string name, std::vector<std::string>* journal,
                  bool has_stability_data = false)
      : name_(std::move(name)),
        journal_(journal),
        has_stability_data_(has_stability_data) {}

  void Init() override { Note("Init"); }
  void InitAsync(base::OnceClosure done) override {
    Note("InitAsync");
    // Held back until FinishInit, so that a test decides when, and in what order, providers
    // complete.
    pending_init_ = std::move(done);
  }
  bool HasStabilityData() override {
    Note("HasStabilityData");
    return has_stability_data_;
  }
  void AddStabilityCounts(metrics::SystemProfileProto* profile) override {
    Note("AddStabilityCounts");
  }
  // To be called once, and only after InitAsync: running moves the closure out.
  void FinishInit() { std::move(pending_init_).Run(); }

 private:
  void Note(const std::string& hook) {
    journal_->push_back(name_ + ":" + hook);
  }

  const std::string name_;
  std::vector<std::string>* const journal_;
  const bool has_stability_data_;
  base::OnceClosure pending_init_;
};

// The journal is declared before the fan-out and so outlives the providers in it. The raw pointers
// stay usable after registration, because the fan-out owns the providers for the rest of the test.
TEST(ProviderFanOutTest, EveryProviderInOrderAndEveryOneAsked) {
  std::vector<std::string> journal;
  ProviderFanOut fan_out;
  auto* first = new JournalProvider("1", &journal, true);
  auto* second = new JournalProvider("2", &journal, true);
  auto* third = new JournalProvider("3", &journal, false);
  fan_out.RegisterProvider(std::unique_ptr<MetricsProvider>(first));
  fan_out.RegisterProvider(std::unique_ptr<MetricsProvider>(second));
  fan_out.RegisterProvider(std::unique_ptr<MetricsProvider>(third));

  // The first provider's true already settles the answer, yet the other two must be asked as well;
  // a short-circuit would leave the journal with one entry.
  EXPECT_TRUE(fan_out.HasStabilityData());
  EXPECT_EQ(journal, (std::vector<std::string>{"1:HasStabilityData",
                                               "2:HasStabilityData",
                                               "3:HasStabilityData"}));
  journal.clear();
  // Session data reaches each provider's stability hook.
  metrics::GlentUserMetricsExtension log;
  fan_out.AddPreviousSessionData(&log);
  fan_out.AddCurrentSessionData(&log);
  // Two calls over three providers give six entries: index 0 is the first provider in the first
  // call, index 5 the third provider in the second.
  EXPECT_EQ(journal.size(), 6u);
  EXPECT_EQ(journal[0], "1:AddStabilityCounts");
  EXPECT_EQ(journal[5], "3:AddStabilityCounts");

  // The asynchronous start-up ends when the last provider is done.
  bool done = false;
  fan_out.InitAsync(base::BindOnce([](bool* d) { *d = true; }, &done));
  // The middle provider finishes last, so completion has to depend on all three and not on the one
  // registered last.
  first->FinishInit();
  third->FinishInit();
  EXPECT_FALSE(done);
  second->FinishInit();
  EXPECT_TRUE(done);

  bool empty_done = false;
  // With nothing to wait for, |done| has to run inside the call: the fan-out is a temporary, gone
  // at the end of this statement.
  ProviderFanOut().InitAsync(
      base::BindOnce([](bool* d) { *d = true; }, &empty_done));
  EXPECT_TRUE(empty_done);
}

class StabilityCountProviderTest : public testing::Test {
 protected:
  StabilityCountProviderTest()
      : local_state_(
            base::BindRepeating(&StabilityCountProvider::RegisterPrefs)),
        provider_(local_state_.get()) {}

  // The order matters: members are built from the top and destroyed from the bottom, so the
  // provider goes before the preferences it was given, and those before the task environment.
  base::test::TaskEnvironment env_;
  TestLocalState local_state_;
  StabilityCountProvider provider_;
};

TEST_F(StabilityCountProviderTest, NonZeroCountsMoveIntoTheProfile) {
  local_state_->SetInteger(kStabilityCrashCountPref, 2);
  metrics::SystemProfileProto profile;
  provider_.AddStabilityCounts(&profile);
  EXPECT_EQ(profile.stability().crash_count(), 2);
  // A zero count leaves its field unset rather than set to 0.
  EXPECT_FALSE(profile.stability().has_launch_count());
  EXPECT_FALSE(profile.stability().has_incomplete_session_end_count());
  // Moving the count resets the preference, so a later log does not report the same crashes again.
  EXPECT_EQ(local_state_->GetInteger(kStabilityCrashCountPref), 0);

  // Nothing counted: no stability member at all.
  metrics::SystemProfileProto empty;
  provider_.AddStabilityCounts(&empty);
  EXPECT_FALSE(empty.has_stability());
}

TEST_F(StabilityCountProviderTest, CountingAndTheSessionEnd) {
  base::HistogramTester histograms;
  provider_.CountLaunch();
  provider_.CountCrash();
  provider_.CountCrash();
  // Stands for a run that did not end cleanly. The first check counts it and sets the flag back to
  // true, so the second check adds nothing and the count stays at 1.
  provider_.MarkSessionEnded(false);
  provider_.CheckPreviousSessionEnded();
  EXPECT_TRUE(local_state_->GetBoolean(kStabilitySessionEndCompletedPref));
  provider_.CheckPreviousSessionEnded();

  metrics::SystemProfileProto profile;
  provider_.AddStabilityCounts(&profile);
  EXPECT_EQ(profile.stability().launch_count(), 1);
  EXPECT_EQ(profile.stability().crash_count(), 2);
  EXPECT_EQ(profile.stability().incomplete_session_end_count(), 1);
  histograms.ExpectBucketCount("Stability.Counts2", 15, 1);
  histograms.ExpectBucketCount("Stability.Counts2", 16, 2);
  histograms.ExpectBucketCount("Stability.Counts2", 17, 1);
  // One launch, two crashes and one incomplete session end make the total of 4.
  histograms.ExpectTotalCount("Stability.Experimental.Counts2", 4);
  histograms.ExpectUniqueSample("Stability.Experimental.BrowserCrash", 1, 2);
}

// One more than the largest int would overflow, which is undefined for signed values; a stored
// count may already be that large, so counting stops at the maximum.
TEST_F(StabilityCountProviderTest, CountsFromTheFileSaturate) {
  local_state_->SetInteger(kStabilityCrashCountPref,
                           std::numeric_limits<int>::max());
  provider_.CountCrash();
  EXPECT_EQ(local_state_->GetInteger(kStabilityCrashCountPref),
            std::numeric_limits<int>::max());
}

TEST_F(StabilityCountProviderTest, FileMetricsCountsAndClearing) {
  local_state_->SetInteger(kStabilityFileMetricsUnsentFilesCountPref, 4);
  base::HistogramTester histograms;
  metrics::SystemProfileProto profile;
  provider_.AddStabilityCounts(&profile);
  // The stored 4 becomes one sample of value 4, not four samples. The samples count was left at
  // zero and records nothing.
  histograms.ExpectUniqueSample(
      "Stability.Internals.FileMetricsProvider.BrowserMetrics."
      "UnsentFilesCount",
      4, 1);
  histograms.ExpectTotalCount(
      "Stability.Internals.FileMetricsProvider.BrowserMetrics."
      "UnsentSamplesCount",
      0);
  EXPECT_FALSE(local_state_->HasNonDefaultValue(
      kStabilityFileMetricsUnsentFilesCountPref));

  local_state_->SetInteger(kStabilityLaunchCountPref, 3);
  // Clearing has to put this flag back to true, not false: a false flag would make the next
  // session check count an incomplete end.
  local_state_->SetBoolean(kStabilitySessionEndCompletedPref, false);
  provider_.ClearSavedStability();
  EXPECT_EQ(local_state_->GetInteger(kStabilityLaunchCountPref), 0);
  EXPECT_TRUE(local_state_->GetBoolean(kStabilitySessionEndCompletedPref));
}

class FixedTrialsProvider : public TrialListProvider {
 public:
  using TrialListProvider::TrialListProvider;
  // Lists one fixed pair, trial 11 with arm 12, in place of the base class's list.
  void ListTrialIds(std::vector<TrialIds>* ids) const override {
    ids->push_back({11, 12});
  }
};

TEST(TrialListProviderTest, ActiveTrialsThenGroupsStartedByTheLog) {
  base::test::TaskEnvironment env(
      base::test::TaskEnvironment::TimeSource::MOCK_TIME);
  ExtraTrialRegistry registry(true);
  // Mock time stands still unless advanced, so the offsets of one second below are exact.
  const base::TimeTicks created = base::TimeTicks::Now();
  // Registered a second before the log was created, so it is included; trial 31, a second after,
  // is not.
  registry.RegisterGroup({21, 22}, created - base::TimeDelta::FromSeconds(1));
  registry.RegisterGroup({31, 32}, created + base::TimeDelta::FromSeconds(1));

  metrics::SystemProfileProto profile;
  // A leftover entry that has to vanish: the provider replaces the list instead of adding to it.
  profile.add_trials()->set_trial_id(99);
  FixedTrialsProvider provider(&registry, "");
  provider.FillSystemProfileAt(created, &profile);
  ASSERT_EQ(profile.trials_size(), 2);
  EXPECT_EQ(profile.trials(0).trial_id(), 11u);
  EXPECT_EQ(profile.trials(0).arm_id(), 12u);
  EXPECT_EQ(profile.trials(1).trial_id(), 21u);

  // The dock itself runs no field trials: an empty list, still cleared.
  ExtraTrialRegistry none(true);
  // Neither the base class's list nor this registry has an entry, so whatever remained in the
  // profile would be the old trial 99.
  TrialListProvider plain(&none, "");
  metrics::GlentUserMetricsExtension log;
  log.mutable_system_profile()->add_trials()->set_trial_id(99);
  plain.FillSystemProfileAt(created, log.mutable_system_profile());
  plain.AddCurrentSessionData(&log);
  EXPECT_EQ(log.system_profile().trials_size(), 0);
}

}  // namespace
}  // namespace ondrel
