/*
 * Checks the client's answers about channel, version, server and uploader on a client built alone,
 * and its start, opt-in and shutdown behaviour inside a full stack started through
 * MetricsServiceOffline. A test sets the release track, and where it matters the client ids,
 * before StartStack, because the stack acts on them while starting. StartStack hands the client to
 * the offline service and keeps a borrowed pointer, so that pointer is good only until the service
 * is reset. Preference changes and calls from other threads are followed by RunUntilIdle before
 * their effect is checked.
 */
#include "metrics/metrics_service_client_impl.h"

#include <memory>
#include <string>
#include <thread>

#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/metrics/statistics_recorder.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "base/uuid.h"
#include "components/metrics/client_state_manager.h"
#include "components/metrics/metrics_service.h"
#include "components/metrics/shutdown_marker.h"
#include "components/metrics/test/test_local_state.h"
#include "components/prefs/pref_service.h"
#include "external_mojo/public/cpp/interface_bundle.h"
#include "gtest/gtest.h"
#include "metrics/dock_storage_manager.h"
#include "metrics/local_metrics_saver.h"
#include "metrics/metrics_pref_names.h"
#include "metrics/metrics_recorder_impl.h"
#include "metrics/metrics_service_offline.h"
#include "metrics/offline_metrics_delegate_impl.h"
#include "metrics/test/device_fixture.h"
#include "service_base/system_property.h"

namespace ondrel {
namespace {

using Channel = metrics::SystemProfileProto::Channel;
using Proto = metrics::SystemProfileProto;

constexpr char kPlatformIdProperty[] = "persist.glent.client_id";
constexpr char kValidId[] = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

class NoUploads : public DockStorageManager::Delegate {
 public:
  // Metrics handed over for upload are dropped; the tests here look no further than the local
  // store.
  void UploadMetrics(std::unique_ptr<DockMetrics>) override {}
};

// The dock's metrics stack over a preference file and a local store in
// temporary directories; everything runs on the test's thread.
class MetricsServiceClientImplTest : public testing::Test {
 protected:
  MetricsServiceClientImplTest() {
    storage_ = std::make_unique<DockStorageManager>(
        device_.root().Append("local"), "met.", 819200, &no_uploads_);
    storage_->Initialize();
  }
  // Resetting the stack here, rather than leaving it to member destruction, lets the tasks its
  // teardown posts run while the preferences, delegate and storage are still alive.
  ~MetricsServiceClientImplTest() override {
    offline_.reset();
    env_.RunUntilIdle();
  }

  // Sets the track property and the build type together so that they agree, since the delegate
  // decides by the build type alone. An empty track gives an engineering build, "stable-channel" a
  // production build, and any other text, such as "my-own-channel", a beta build.
  void SetTrack(const std::string& track) {
    test::DeviceFixture::SetProperty("ro.product.release.track", track);
    device_.sys_info.build_type = track.empty() ? QuilloSysInfo::kEngineeringBuild
                                  : track == "stable-channel"
                                      ? QuilloSysInfo::kProductionBuild
                                      : QuilloSysInfo::kBetaBuild;
  }

  // The network uploader factory keeps its empty default, and the 300 seconds are what the first
  // test reads back as the standard upload interval.
  std::unique_ptr<MetricsServiceClientImpl> MakeClient() {
    return std::make_unique<MetricsServiceClientImpl>(
        base::TimeDelta::FromSeconds(300), prefs_.get(), &device_.sys_info,
        device_.properties(), delegate_.get(), storage_.get());
  }

  // Builds and starts the stack as the dock's metrics manager does.
  void StartStack() {
    auto client = MakeClient();
    // Taken before the move below, which leaves the local pointer empty. The recorder needs the
    // client's address at construction for the same reason.
    client_ = client.get();
    auto recorder = std::make_unique<MetricsRecorderImpl>(
        &device_.sys_info, device_.properties(), delegate_.get(),
        prefs_.get(), client.get());
    offline_ = std::make_unique<MetricsServiceOffline>(&bundle_);
    offline_->Start(std::move(client), std::move(recorder));
    // Lets the work posted during the start finish, so tests see a settled stack.
    env_.RunUntilIdle();
  }

  // Declared first and so destroyed last: the other members can still post tasks while they are
  // being destroyed.
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::ThreadingMode::MAIN_THREAD_ONLY};
  // Keeps the histograms recorded in one test out of the next.
  std::unique_ptr<base::StatisticsRecorder> histograms_ =
      base::StatisticsRecorder::CreateTemporaryForTesting();
  test::DeviceFixture device_;
  TestLocalState prefs_{
      base::BindRepeating(&MetricsServiceOffline::RegisterPrefs)};
  // Holds a pointer to the fixture's system info, so a later SetTrack changes its answers without
  // a new delegate.
  std::unique_ptr<OfflineMetricsDelegate> delegate_ =
      CreateOfflineMetricsDelegate(&device_.sys_info);
  NoUploads no_uploads_;
  std::unique_ptr<DockStorageManager> storage_;
  InterfaceBundle bundle_;
  std::unique_ptr<MetricsServiceOffline> offline_;
  // Owned by the offline service; null until StartStack.
  MetricsServiceClientImpl* client_ = nullptr;
};

TEST_F(MetricsServiceClientImplTest, ChannelVersionAndPolicyByReleaseTrack) {
  struct Case {
    const char* track;
    Channel channel;
    const char* version;
    // Whether the build itself settles reporting. It is false for the stable track alone, where
    // the user's choice counts.
    bool reporting_decided;
  } const kCases[] = {
      {"", Proto::CHANNEL_UNKNOWN, "92.0.4515.0-K386727-devel", true},
      {"canary-channel", Proto::CHANNEL_CANARY, "92.0.4515.0-K386727", true},
      {"dev-channel", Proto::CHANNEL_DEV, "92.0.4515.0-K386727", true},
      {"developer-channel", Proto::CHANNEL_DEV, "92.0.4515.0-K386727", true},
      {"beta-channel", Proto::CHANNEL_BETA, "92.0.4515.0-K386727", true},
      {"dogfood-channel", Proto::CHANNEL_BETA, "92.0.4515.0-K386727", true},
      {"stable-channel", Proto::CHANNEL_STABLE, "92.0.4515.0-K386727", false},
      {"my-own-channel", Proto::CHANNEL_BETA, "92.0.4515.0-K386727", true},
  };
  // One client serves every row, so the test also shows that the track is read again on each call
  // and not kept from construction.
  auto client = MakeClient();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.track);
    SetTrack(c.track);
    EXPECT_EQ(client->Channel(), c.channel);
    EXPECT_EQ(client->VersionText(), c.version);
    EXPECT_EQ(delegate_->HasReportingDecision(), c.reporting_decided);
    // Without a decision of the build, the user's opt-in rules.
    prefs_->SetBoolean(kMetricsOptInPref, false);
    // The opt-in is off here, so reporting can be on only through the delegate, which forces it
    // whenever it has a decision. The stable row has none and falls back to the opt-in, hence
    // false.
    EXPECT_EQ(client->IsReportingEnabled(), c.reporting_decided);
  }
  EXPECT_EQ(client->ProductCode(), 35);
  EXPECT_TRUE(client->StartsFast());
  EXPECT_EQ(client->StandardUploadInterval(),
            base::TimeDelta::FromSeconds(300));
  EXPECT_FALSE(client->Locale().empty());
  std::string brand;
  EXPECT_FALSE(client->BrandText(&brand));
}

TEST_F(MetricsServiceClientImplTest, ReleaseBuildFollowsTheOptIn) {
  SetTrack("stable-channel");
  StartStack();
  MetricsService* service = client_->Service();
  ASSERT_TRUE(service);
  // The service exists and is initialised even without consent; only recording waits, as the
  // opt-in is registered with false as its default.
  EXPECT_EQ(service->phase(), MetricsService::ServicePhase::kInitialized);
  EXPECT_FALSE(service->recording_active());
  // Nothing but the preference changes here: the running stack has to notice it by itself, in both
  // directions.
  prefs_->SetBoolean(kMetricsOptInPref, true);
  env_.RunUntilIdle();
  EXPECT_TRUE(service->recording_active());
  prefs_->SetBoolean(kMetricsOptInPref, false);
  env_.RunUntilIdle();
  EXPECT_FALSE(service->recording_active());
}

TEST_F(MetricsServiceClientImplTest, TestChannelsReportWhateverTheOptIn) {
  SetTrack("dogfood-channel");
  StartStack();
  // The opt-in still has its default of false. Recording is on because a dogfood track makes a
  // beta build, for which the delegate forces reporting.
  EXPECT_TRUE(client_->Service()->recording_active());
  EXPECT_NE(client_->GetMetricsSender(), nullptr);
}

TEST_F(MetricsServiceClientImplTest, ClientIdFromTheBackupSources) {
  struct Case {
    const char* name;
    const char* legacy_id;
    const char* platform_id;
    // The id taken: "platform", "new" (a fresh GUID).
    const char* taken;
    const char* log;
  } const kCases[] = {
      {"platform id", "", kValidId, "platform", ""},
      {"legacy id first", "old-id", kValidId, "new", ""},
      {"invalid platform id", "", "not-a-guid", "new",
       "Invalid client id from platform: [REDACTED] from platform."},
      {"empty platform id", "", "", "new",
       "Empty client id from platform, assuming this is the first boot up "
       "of a new device."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The previous row's stack holds a pointer to the preference service, so it must go before the
    // restart replaces the preferences.
    offline_.reset();
    prefs_.RestartWithFile("{}");
    // Both ids must be in place before StartStack: the client reads the platform id in its
    // constructor and picks its id while the stack starts.
    prefs_->SetString(kLegacyClientIdPref, c.legacy_id);
    test::DeviceFixture::SetProperty(kPlatformIdProperty, c.platform_id);
    // Opened before the start so that the lines logged during it are counted.
    base::test::ScopedLogCapture log;
    StartStack();
    const std::string id = client_->GetClientId();
    if (std::string(c.taken) == "platform") {
      EXPECT_EQ(id, kValidId);
    } else {
      EXPECT_NE(id, c.platform_id);
      EXPECT_TRUE(base::Uuid::ParseLowercase(id).is_valid());
    }
    // True is expected for the "legacy id first" row alone. The two rows that get a fresh id
    // because the platform id is empty or invalid expect false.
    EXPECT_EQ(prefs_->GetBoolean(kIsNewClientIdPref),
              std::string(c.legacy_id) != "");
    // Whichever id was taken ends up in the platform property, so a fresh GUID replaces
    // "not-a-guid" there.
    EXPECT_EQ(GetSystemProperty(kPlatformIdProperty), id);
    if (*c.log) {
      EXPECT_EQ(log.CountContaining(c.log), 1u);
    }
    // Identifiers stay out of the log lines.
    EXPECT_EQ(log.CountContaining(id), 0u);
    EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                             "System propery metrics client_id set to "
                             "[REDACTED]"));
  }
}

TEST_F(MetricsServiceClientImplTest, UploadsAlwaysGoToTheLocalStore) {
  auto client = MakeClient();
  EXPECT_EQ(client->GetServerUrl().spec(), "https://kpx-metrics.invalid/kpx/v2");
  // Restores the process's command line at the end of the test, so the override does not reach
  // other tests.
  base::test::ScopedCommandLine command_line;
  command_line.GetProcessCommandLine()->AppendSwitchASCII(
      "override-metrics-upload-url", "https://elsewhere.invalid/up");
  // The same client now gives another address, so the switch is looked up on each call.
  EXPECT_EQ(client->GetServerUrl().spec(), "https://elsewhere.invalid/up");
  std::unique_ptr<LogUploader> uploader = client->MakeUploader(
      client->GetServerUrl(), client->GetPlainServerUrl(), "m", 0,
      base::DoNothing());
  // Even with an overriding server address the uploader is the one that saves locally.
  EXPECT_NE(dynamic_cast<LocalMetricsSaver*>(uploader.get()), nullptr);
}

TEST_F(MetricsServiceClientImplTest, TeardownMarksACleanShutdown) {
  SetTrack("beta-channel");
  StartStack();
  // While the stack runs the mark is false, so a process that dies before teardown leaves it that
  // way.
  EXPECT_FALSE(prefs_->GetBoolean(kStabilityExitedCleanlyPref));
  offline_.reset();
  env_.RunUntilIdle();
  EXPECT_TRUE(prefs_->GetBoolean(kStabilityExitedCleanlyPref));
}

TEST_F(MetricsServiceClientImplTest, ASecondStackInTheProcessStaysInert) {
  // This stack stays alive for the whole test, which is what makes the second client find the
  // process taken.
  StartStack();
  base::test::ScopedLogCapture log;
  auto second = MakeClient();
  auto recorder = std::make_unique<MetricsRecorderImpl>(
      &device_.sys_info, device_.properties(), delegate_.get(), prefs_.get(),
      second.get());
  second->Initialize(recorder.get());
  EXPECT_EQ(second->Service(), nullptr);
  EXPECT_EQ(log.CountContaining("Another metrics client runs in this process"),
            1u);
  // With no service behind it, each of these calls must simply return; the test passes if none of
  // them crashes.
  second->EnableMetricsService(true);
  second->OnEventRecorded();
  second->Teardown();
}

TEST_F(MetricsServiceClientImplTest, EnableFromAnotherThreadIsPosted) {
  SetTrack("stable-channel");
  StartStack();
  std::thread other([&] { client_->EnableMetricsService(true); });
  // The join proves the call has returned, so the false below means the change was posted to the
  // main sequence and not made on the other thread. Recording then starts although the opt-in
  // preference was never set.
  other.join();
  EXPECT_FALSE(client_->Service()->recording_active());
  env_.RunUntilIdle();
  EXPECT_TRUE(client_->Service()->recording_active());
}

}  // namespace
}  // namespace ondrel
