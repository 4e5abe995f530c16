/*
 * Takes the manager through one or more runs over a single preference store, with Restart or
 * RestartWithFile between runs. The fixture's Create passes callbacks that record each stored
 * backup and count each load, and Profile shows what the provider reports. A run's manager must be
 * destroyed before the next Create, which would otherwise return null.
 */
#include "components/metrics/client_state_manager.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/test/metrics/histogram_tester.h"
#include "base/test/task_environment.h"
#include "base/time/time.h"
#include "base/uuid.h"
#include "components/metrics/enabled_state_provider.h"
#include "components/metrics/metrics_provider.h"
#include "components/metrics/test/test_local_state.h"
#include "components/prefs/pref_registry.h"
#include "components/prefs/pref_service.h"
#include "gtest/gtest.h"
#include "protos/metrics/usage_metrics_log.pb.h"
#include "service_base/metrics_hashes.h"

namespace ondrel {
namespace {

constexpr char kBackupId[] = "0e2f3c58-84e1-4a2b-9d5e-4f0a2b6c7d8e";

// One flag answers both questions. The manager's constructor asks for consent, so a test has to
// change the flag before Create.
class FixedEnabledState : public EnabledStateProvider {
 public:
  bool IsConsentGiven() override { return consent; }
  bool IsReportingAllowed() override { return consent; }
  bool consent = true;
};

void RegisterPrefs(PrefRegistry* registry) {
  // The manager also builds a ShutdownMarker, whose preferences are registered by a separate call.
  ClientStateManager::RegisterBeaconPrefs(registry);
  ClientStateManager::RegisterPrefs(registry);
}

class ClientStateManagerTest : public testing::Test {
 protected:
  ClientStateManagerTest()
      : local_state_(base::BindRepeating(&RegisterPrefs)) {}

  std::unique_ptr<ClientStateManager> Create() {
    // The callbacks hold bare pointers into the fixture, so the manager must not outlive it; the
    // tests keep it in a local variable.
    return ClientStateManager::Create(
        local_state_.get(), &enabled_, "",
        base::BindRepeating(
            [](std::vector<ClientIdBackup>* stored, const ClientIdBackup& b) {
              stored->push_back(b);
            },
            &stored_backups_),
        base::BindRepeating(
            [](ClientStateManagerTest* test) -> std::optional<ClientIdBackup> {
              ++test->backup_loads_;
              return test->backup_;
            },
            this));
  }

  // What the manager's provider writes into a profile.
  metrics::SystemProfileProto Profile(ClientStateManager& manager) {
    metrics::SystemProfileProto profile;
    manager.GetProvider()->FillSystemProfile(&profile);
    return profile;
  }

  int64_t Now() { return base::Time::Now().ToTimeT(); }

  // No test here advances the mock clock, so times the manager stored can be compared with Now()
  // for equality. As the first member it is built before the others and destroyed after them.
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  TestLocalState local_state_;
  FixedEnabledState enabled_;
  std::vector<ClientIdBackup> stored_backups_;
  std::optional<ClientIdBackup> backup_;
  int backup_loads_ = 0;
};

TEST_F(ClientStateManagerTest, FirstRunWithConsentMakesAndBacksUpAnId) {
  std::unique_ptr<ClientStateManager> manager = Create();
  ASSERT_TRUE(manager);
  const std::string id = manager->client_id();
  EXPECT_TRUE(base::Uuid::ParseLowercase(id).is_valid());
  EXPECT_EQ(local_state_->GetString(kMetricsClientIdPref), id);
  EXPECT_EQ(local_state_->GetInt64(kInstallDatePref), Now());
  EXPECT_EQ(local_state_->GetInt64(kMetricsReportingEnabledTimestampPref),
            Now());
  EXPECT_TRUE(Profile(*manager).client_id_is_initial());
  // Just one: the empty backup is stored only on a reset.
  ASSERT_EQ(stored_backups_.size(), 1u);
  EXPECT_EQ(stored_backups_[0].client_id, id);
  EXPECT_EQ(stored_backups_[0].installation_date, Now());

  // Only one manager per process.
  EXPECT_FALSE(Create());
}

TEST_F(ClientStateManagerTest, WithoutConsentTheReservedIdIsAdoptedLater) {
  enabled_.consent = false;
  std::unique_ptr<ClientStateManager> manager = Create();
  EXPECT_EQ(manager->client_id(), "");
  EXPECT_EQ(local_state_->GetString(kMetricsClientIdPref), "");
  // An id is reserved by now, but none is stored, and an empty stored id does not count as
  // initial.
  EXPECT_FALSE(Profile(*manager).client_id_is_initial());
  // Consent is still off here: EnsureClientIdentity does not ask for it, so that check belongs to
  // the caller.
  manager->EnsureClientIdentity();
  EXPECT_FALSE(manager->client_id().empty());
  // The id reserved at start-up: it counts as the initial one.
  EXPECT_TRUE(Profile(*manager).client_id_is_initial());
}

TEST_F(ClientStateManagerTest, AStoredIdIsKeptAndTheBackupNotAsked) {
  std::string id;
  {
    std::unique_ptr<ClientStateManager> manager = Create();
    id = manager->client_id();
  }
  local_state_.Restart();
  // A valid GUID, so a manager that wrongly asked for the backup would take this id and fail the
  // comparison below.
  backup_ = ClientIdBackup{kBackupId, 1, 1};
  // The first run had no stored id and asked for the backup once; only the second run is to be
  // counted.
  backup_loads_ = 0;
  std::unique_ptr<ClientStateManager> manager = Create();
  EXPECT_EQ(manager->client_id(), id);
  EXPECT_EQ(backup_loads_, 0);
}

TEST_F(ClientStateManagerTest, AValidBackupIsRestored) {
  struct Case {
    const char* what;
    std::string backup_id;
    bool restored;
  };
  const Case cases[] = {
      {"valid GUID", kBackupId, true},
      {"not a GUID", "not-a-guid", false},
  };
  for (const Case& c : cases) {
    // An empty file for each case: an id stored by the case before would be kept and the backup
    // not asked.
    local_state_.RestartWithFile("{}");
    // Ten seconds over five hours, 18010 seconds in all, which the manager's whole-number division
    // by 3600 reports as 5.
    const int64_t install = Now() - 5 * base::kSecondsPerHour - 10;
    backup_ = ClientIdBackup{c.backup_id, install, 0};
    base::HistogramTester histograms;
    std::unique_ptr<ClientStateManager> manager = Create();
    EXPECT_EQ(manager->client_id() == c.backup_id, c.restored) << c.what;
    EXPECT_TRUE(
        base::Uuid::ParseCaseInsensitive(manager->client_id()).is_valid())
        << c.what;
    if (c.restored) {
      EXPECT_EQ(local_state_->GetInt64(kInstallDatePref), install);
      // No enabling date in the backup: now.
      EXPECT_EQ(local_state_->GetInt64(kMetricsReportingEnabledTimestampPref),
                Now());
      histograms.ExpectUniqueSample("KPX.ClientIdBackupRecoveredWithAge", 5, 1);
    } else {
      histograms.ExpectTotalCount("KPX.ClientIdBackupRecoveredWithAge", 0);
    }
  }
}

TEST_F(ClientStateManagerTest, UncleanEndsGrowTheCrashStreak) {
  // Each run: what it reads of the run before, and how it ends. A fresh
  // file counts as a clean previous run.
  struct Run {
    bool sees_clean;
    int streak;
    bool ends_cleanly;
  };
  // The first two runs end uncleanly, so the streak reads 0, 1, 2. The third ends cleanly, yet the
  // fourth still reads 2: a clean exit stops the streak from growing but does not set it back.
  const Run runs[] = {
      {true, 0, false}, {false, 1, false}, {false, 2, true}, {true, 2, true}};
  for (const Run& run : runs) {
    base::HistogramTester histograms;
    std::unique_ptr<ClientStateManager> manager = Create();
    EXPECT_EQ(manager->exited_cleanly(), run.sees_clean);
    EXPECT_EQ(local_state_->GetInteger(kVariationsCrashStreakPref), run.streak);
    histograms.ExpectUniqueSample("Variations.SafeMode.Streak.Crashes",
                                  run.streak, 1);
    // Marks the run as unclean while it lasts; a clean end overwrites this below, and the other
    // runs leave it for the next one to read.
    manager->WriteMarker(false);
    EXPECT_EQ(local_state_->GetTime(kStabilityLastLiveTimestampPref),
              base::Time::Now());
    if (run.ends_cleanly) manager->WriteMarker(true);
    manager.reset();
    local_state_.Restart();
  }
}

TEST_F(ClientStateManagerTest, AResetRequestReplacesTheIdentity) {
  std::string old_id;
  {
    std::unique_ptr<ClientStateManager> manager = Create();
    old_id = manager->client_id();
  }
  local_state_->SetBoolean(kMetricsResetIdsPref, true);
  // Differs from the default of -1, so the clearing can be seen.
  local_state_->SetInteger(kLowEntropySourcePref, 7);
  local_state_.Restart();
  // Valid, so it would be restored if the manager asked for it.
  backup_ = ClientIdBackup{kBackupId, 0, 0};
  stored_backups_.clear();

  base::HistogramTester histograms;
  std::unique_ptr<ClientStateManager> manager = Create();
  EXPECT_NE(manager->client_id(), old_id);
  // The backup is not consulted after a reset: a fresh id.
  EXPECT_NE(manager->client_id(), kBackupId);
  EXPECT_FALSE(local_state_->HasNonDefaultValue(kMetricsResetIdsPref));
  EXPECT_EQ(local_state_->GetInteger(kLowEntropySourcePref), -1);
  histograms.ExpectUniqueSample("KPX.MetricsIDsReset", 1, 1);
  // The empty backup from the reset, then the one with the new id.
  ASSERT_EQ(stored_backups_.size(), 2u);
  EXPECT_EQ(stored_backups_[0].client_id, "");

  // The previous run's log carries the old identity.
  metrics::GlentUserMetricsExtension log;
  // Starts from the new id's hash, so the check below shows that the provider replaced it.
  log.set_client_id(HashMetricName(manager->client_id()));
  manager->GetProvider()->AddPreviousSessionData(&log);
  EXPECT_EQ(log.client_id(), HashMetricName(old_id));
  histograms.ExpectUniqueSample("KPX.IsClonedInstall", 1, 1);
}

TEST_F(ClientStateManagerTest, DatesAreRoundedDownToTheHour) {
  std::unique_ptr<ClientStateManager> manager = Create();
  // Set after Create, as the provider reads the dates at each call. 7205 / 3600 is 2, giving 7200;
  // 3599 / 3600 is 0.
  local_state_->SetInt64(kInstallDatePref, 7205);
  local_state_->SetInt64(kMetricsReportingEnabledTimestampPref, 3599);
  const metrics::SystemProfileProto profile = Profile(*manager);
  EXPECT_EQ(profile.install_date(), 7200);
  EXPECT_EQ(profile.reporting_enabled_date(), 0);
}

}  // namespace
}  // namespace ondrel
