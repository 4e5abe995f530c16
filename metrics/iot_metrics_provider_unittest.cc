/*
 * Closes logs through IotMetricsProvider over a fake device, delegate, client and recorder, and
 * checks what each log carries; a last test moves crash counters from preferences into a profile
 * with IotStabilityProvider. The provider remembers from one log to the next what it has already
 * reported, so the order of CloseLog calls within a test is part of what is tested. Whether the
 * identity is repeated also depends on the time of day, so tests that count on its absence first
 * step the mock clock out of the daily refresh window.
 */
#include "metrics/iot_metrics_provider.h"

#include <memory>
#include <string>

#include "base/functional/bind.h"
#include "base/strings/string_number_conversions.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "components/metrics/test/test_local_state.h"
#include "components/prefs/pref_service.h"
#include "gtest/gtest.h"
#include "metrics/fake_service_metrics_recorder.h"
#include "metrics/iot_stability_provider.h"
#include "metrics/metrics_pref_names.h"
#include "metrics/metrics_service_offline.h"
#include "metrics/test/device_fixture.h"
#include "metrics/test/fake_metrics_client.h"
#include "protos/metrics/usage_metrics_log.pb.h"
#include "service_base/metrics_hashes.h"

namespace ondrel {
namespace {

class IotMetricsProviderTest : public testing::Test {
 protected:
  // These facts must be set before MakeProvider, because the provider reads the hardware file
  // while it is constructed.
  IotMetricsProviderTest() {
    device_.sys_info.product_name = "dock-product";
    device_.sys_info.serial_number = "SN1";
    device_.WriteHardwareFile("amp=tas\n");
    test::DeviceFixture::SetProperty("persist.glent.virtual.track", "vt");
  }

  // A new provider has reported nothing yet, so the first log closed through it carries the
  // identity. It borrows the fixture's members, and the tests hold it in a local that goes before
  // they do.
  std::unique_ptr<IotMetricsProvider> MakeProvider() {
    return std::make_unique<IotMetricsProvider>(
        &device_.sys_info, device_.properties(), &delegate_, prefs_.get(),
        &recorder_, &client_);
  }

  // Closes one log through |provider|.
  metrics::GlentUserMetricsExtension CloseLog(IotMetricsProvider* provider) {
    metrics::GlentUserMetricsExtension log;
    log.mutable_quillo_logs()->set_value_8(99);  // Replaced as a whole.
    provider->AddCurrentSessionData(&log);
    return log;
  }

  // Moves the mock clock into the next daily refresh window.
  void AdvanceToRefreshWindow() {
    // The search stops after 1,440 one-minute steps, a full day, so a window that never opens
    // fails the assertion below instead of hanging the test.
    for (int i = 0; i < 24 * 60 && !IsInDailyRefreshWindow(base::Time::Now());
         ++i) {
      env_.AdvanceClock(base::TimeDelta::FromMinutes(1));
    }
    // A failure here leaves only this helper; the calling test goes on and its own expectations
    // fail as well.
    ASSERT_TRUE(IsInDailyRefreshWindow(base::Time::Now()));
  }
  // Does nothing when the clock is already outside the window.
  void AdvanceOutOfRefreshWindow() {
    while (IsInDailyRefreshWindow(base::Time::Now()))
      env_.AdvanceClock(base::TimeDelta::FromMinutes(1));
  }

  // Declared first so that mock time and the task runner exist before the members below are built
  // and are still there when those are destroyed.
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  test::DeviceFixture device_;
  TestLocalState prefs_{
      base::BindRepeating(&MetricsServiceOffline::RegisterPrefs)};
  test::FakeOfflineMetricsDelegate delegate_;
  test::FakeIotMetricsServiceClient client_;
  FakeServiceMetricsRecorder recorder_;
};

// Starts outside the refresh window; inside it the second log would carry the identity too and the
// last expectation would fail.
TEST_F(IotMetricsProviderTest, EveryLogTakesThePendingEventsAndAHeartbeat) {
  AdvanceOutOfRefreshWindow();
  auto provider = MakeProvider();
  metrics::SystemProfileProto profile;
  provider->FillSystemProfile(&profile);
  EXPECT_EQ(profile.hardware().hardware_kind(), "dock-product");

  // Queued before the log is closed, so the provider has to find it waiting in the recorder.
  recorder_.RecordQuilloEventProto(CreateIotEventBuilder("Pending")->Release(),
                                   EventSource::User(7));
  // Mock time stands still between here and the closing, so the heartbeat must carry exactly this
  // number of milliseconds.
  const int64_t now_ms = base::Time::Now().ToJavaTime();
  const metrics::GlentUserMetricsExtension log = CloseLog(provider.get());
  EXPECT_EQ(recorder_.calls().back(),
            "RecordActionWithValue(Quillo.System.Time.Heartbeat," +
                base::NumberToString(now_ms) + ")");
  // The heartbeat is the dock's own event, whoever sent the events that were waiting.
  EXPECT_EQ(recorder_.sources().back(), EventSource::Own());
  const auto& logs = log.quillo_logs();
  // The fake notes the heartbeat as a call, not as a queued event, so the log holds just the one
  // recorded above.
  ASSERT_EQ(logs.events_size(), 1);
  EXPECT_EQ(logs.events(0).name_digest(), HashMetricName("Pending"));
  // CloseLog had put 99 here; its absence shows that the earlier message was replaced and not
  // merged into.
  EXPECT_FALSE(logs.has_value_8());
  EXPECT_EQ(logs.client_id_hash(), HashMetricName(client_.client_id));
  EXPECT_EQ(logs.virtual_track_hash(), HashToUint32("vt"));
  EXPECT_FALSE(logs.has_ephemeral_id());
  // The identity goes into the first log only.
  EXPECT_EQ(logs.device_info().serial_number(), "SN1");
  EXPECT_EQ(logs.device_info().hardware_info().amp(), "tas");
  EXPECT_FALSE(CloseLog(provider.get()).quillo_logs().has_device_info());
}

// Seven logs from one provider: the identity is in the first, not the second, in the third because
// the cloud id appeared, not in the fourth, in both logs closed inside the window, and not in the
// last one after it.
TEST_F(IotMetricsProviderTest, DeviceInfoAgainWithTheCloudIdAndEachDay) {
  AdvanceOutOfRefreshWindow();
  auto provider = MakeProvider();
  {
    base::test::ScopedLogCapture log;
    EXPECT_TRUE(CloseLog(provider.get()).quillo_logs().has_device_info());
    EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                             "Cloud device id is empty."));
  }
  EXPECT_FALSE(CloseLog(provider.get()).quillo_logs().has_device_info());

  // The id becomes known mid-run: the next log carries it and the
  // identity; the id is personal data and stays out of the log line.
  prefs_->SetString(kCloudDeviceIdPref, "cloud-7");
  {
    base::test::ScopedLogCapture log;
    const auto logs = CloseLog(provider.get()).quillo_logs();
    EXPECT_TRUE(logs.has_device_info());
    EXPECT_EQ(logs.device_mutable_info().cloud_device_id(), "cloud-7");
    EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                             "Cloud device id : [REDACTED]"));
    EXPECT_EQ(log.CountContaining("cloud-7"), 0u);
  }
  // Kept in a variable because both absences must hold for the same log: the cloud id, like the
  // identity, is not repeated in the log that follows.
  const auto quiet = CloseLog(provider.get()).quillo_logs();
  EXPECT_FALSE(quiet.has_device_info());
  EXPECT_FALSE(quiet.device_mutable_info().has_cloud_device_id());

  AdvanceToRefreshWindow();
  EXPECT_TRUE(CloseLog(provider.get()).quillo_logs().has_device_info());
  EXPECT_TRUE(CloseLog(provider.get()).quillo_logs().has_device_info())
      << "every log closed in the window";
  AdvanceOutOfRefreshWindow();
  EXPECT_FALSE(CloseLog(provider.get()).quillo_logs().has_device_info());
}

// The policy, the property and the log capture must all be in place before the provider is made,
// because the line is expected before any log is closed. The property's text "77" arrives in the
// log as the number 77.
TEST_F(IotMetricsProviderTest, EphemeralIdWhenThePolicyAsks) {
  delegate_.report_ephemeral_id = true;
  test::DeviceFixture::SetProperty("persist.tamsel_operational_id", "77");
  base::test::ScopedLogCapture log;
  auto provider = MakeProvider();
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Ephemeral ID value : [REDACTED], sent to KPX "
                           "backend."));
  EXPECT_EQ(CloseLog(provider.get()).quillo_logs().ephemeral_id(), 77u);
}

TEST(IotStabilityProviderTest, CountersMoveIntoTheProfileOnce) {
  base::test::TaskEnvironment env;
  TestLocalState prefs{
      base::BindRepeating(&MetricsServiceOffline::RegisterPrefs)};
  prefs->SetInteger(kRendererCrashCountPref, 3);
  prefs->SetInteger(kRendererHangCountPref, 1);
  prefs->SetInteger(kChildProcessCrashCountPref, 5);
  // A null service is enough here: AddStabilityCounts works on the preferences alone, and only
  // RecordCrash uses the service.
  IotStabilityProvider provider(/*service=*/nullptr, prefs.get());
  metrics::SystemProfileProto profile;
  provider.AddStabilityCounts(&profile);
  EXPECT_EQ(profile.stability().renderer_crash_count(), 3);
  EXPECT_EQ(profile.stability().renderer_hang_count(), 1);
  // The failed launch counter was left at 0, so its field is absent rather than present with a
  // zero.
  EXPECT_FALSE(profile.stability().has_renderer_failed_launch_count());
  EXPECT_EQ(prefs->GetInteger(kRendererCrashCountPref), 0);
  EXPECT_EQ(prefs->GetInteger(kRendererHangCountPref), 0);
  EXPECT_EQ(prefs->GetInteger(kChildProcessCrashCountPref), 5)
      << "registered only";
  metrics::SystemProfileProto next;
  provider.AddStabilityCounts(&next);
  // With every reported counter back at 0, the second profile does not even get an empty stability
  // message.
  EXPECT_FALSE(next.has_stability());
}

}  // namespace
}  // namespace ondrel
