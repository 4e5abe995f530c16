/*
 * Checks what the metrics client classes decide for themselves: the upload interval, the built-in
 * URLs and storage limits, and whether reporting is allowed. The first two tests go through a
 * shared test client, the last through a small local subclass whose consent is fixed at
 * construction. Command-line switches are the input that varies, so they are set on a scoped
 * command line before the client is built and queried.
 */
#include "components/metrics/metrics_service_client.h"

#include <optional>
#include <string>

#include "base/test/scoped_command_line.h"
#include "base/test/scoped_log_capture.h"
#include "components/metrics/iot_metrics_service_client.h"
#include "components/metrics/test/test_metrics_service_client.h"
#include "gtest/gtest.h"

namespace ondrel {
namespace {

TEST(MetricsServiceClientTest, UploadIntervalSetting) {
  struct Case {
    std::optional<std::string> value;
    int64_t seconds;
    bool logs_error;
  };
  // Whole numbers below 20 are raised to 20, so both 5 and -7 give 20. Text that isn't entirely a
  // number falls back to the default of 300: "12s" gives 300, not the 20 that a parsed 12 would.
  const Case cases[] = {
      {std::nullopt, 300, false},
      {"5", 20, false},
      {"120", 120, false},
      {"-7", 20, false},
      {"abc", 300, true},
      {"12s", 300, true},
      {"", 300, true},
  };
  for (const Case& c : cases) {
    // Scoped to one pass, so a switch appended for one case can't carry over into the next, least
    // of all into a case that expects it absent.
    base::test::ScopedCommandLine command_line;
    // An absent switch and an empty one both give 300, but only the empty one logs an error, so
    // the two are kept apart here.
    if (c.value) {
      command_line.GetProcessCommandLine()->AppendSwitchASCII(
          kMetricsUploadIntervalSwitch, *c.value);
    }
    base::test::ScopedLogCapture log;
    TestMetricsServiceClient client;
    EXPECT_EQ(client.GetUploadIntervalSetting().InSeconds(), c.seconds)
        << c.value.value_or("<absent>");
    EXPECT_EQ(log.Contains(logging::LOGGING_ERROR,
                           "Malformed value for --metrics-upload-interval. "
                           "Expected int, got: " +
                               c.value.value_or("")),
              c.logs_error)
        << c.value.value_or("<absent>");
  }
}

TEST(MetricsServiceClientTest, Defaults) {
  TestMetricsServiceClient client;
  MetricsServiceClient& base_client = client;
  EXPECT_EQ(base_client.GetServerUrl().scheme(), "https");
  EXPECT_EQ(base_client.GetServerUrl().path(), "/kpx/v2");
  EXPECT_EQ(base_client.GetPlainServerUrl().scheme(), "http");
  EXPECT_EQ(base_client.GetPlainServerUrl().path(), "/kpx/v2");
  // The qualified call bypasses virtual dispatch, so the base class's own limits are checked even
  // where the test client overrides them.
  const StorageLimits limits =
      base_client.MetricsServiceClient::GetStoreLimits();
  EXPECT_EQ(limits.initial_min_count, 20u);
  EXPECT_EQ(limits.initial_min_bytes, 307200u);
  EXPECT_EQ(limits.ongoing_min_count, 8u);
  EXPECT_EQ(limits.ongoing_min_bytes, 307200u);
  EXPECT_EQ(limits.max_ongoing_log_size, 102400u);
  EXPECT_FALSE(base_client.MetricsServiceClient::StartsFast());
  EXPECT_TRUE(base_client.AllowsExternalTrials());
  EXPECT_EQ(base_client.MetricsServiceClient::UploadSigningKey(), "");
}

// Consent is the one input here; the other overrides are inert stubs that make the class concrete.
// IsConsentGiven and IsReportingAllowed are left inherited, as they are what the test exercises.
class ConsentOnlyClient : public IotMetricsServiceClient {
 public:
  explicit ConsentOnlyClient(bool consent) : consent_(consent) {}
  bool IsReportingEnabled() override { return consent_; }

  MetricsService* Service() override { return nullptr; }
  void SetClientId(const std::string&) override {}
  int32_t ProductCode() override { return 35; }
  std::string Locale() override { return ""; }
  bool BrandText(std::string*) override { return false; }
  metrics::SystemProfileProto::Channel Channel() override {
    return metrics::SystemProfileProto::CHANNEL_UNKNOWN;
  }
  bool IsExtendedStable() override { return false; }
  std::string VersionText() override { return ""; }
  // Drops the callback without running it, so nothing may wait on this client's final data.
  void CollectFinalData(base::OnceClosure done) override {}
  std::unique_ptr<LogUploader> MakeUploader(const url::Url&, const url::Url&,
                                            std::string_view, int,
                                            UploadCompleteCallback) override {
    return nullptr;
  }
  base::TimeDelta StandardUploadInterval() override { return {}; }
  void Initialize(MetricsRecorderImpl*) override {}
  void Teardown() override {}
  void OnEventRecorded() override {}
  void EnableMetricsService(bool) override {}
  std::string GetClientId() override { return ""; }
  MetricsSender* GetMetricsSender() override { return nullptr; }

 private:
  const bool consent_;
};

TEST(MetricsServiceClientTest, ForcedFieldTrialsWithholdReporting) {
  for (bool consent : {false, true}) {
    for (bool forced : {false, true}) {
      base::test::ScopedCommandLine command_line;
      if (forced) {
        command_line.GetProcessCommandLine()->AppendSwitch(
            kForceFieldTrialsSwitch);
      }
      ConsentOnlyClient client(consent);
      EXPECT_EQ(client.IsConsentGiven(), consent);
      // With consent given and trials forced, reporting is refused although IsConsentGiven still
      // returns true.
      EXPECT_EQ(client.IsReportingAllowed(), consent && !forced);
    }
  }
}

}  // namespace
}  // namespace ondrel
