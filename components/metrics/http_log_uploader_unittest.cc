// The network log uploader against an in-process network service
// stand-in: what it posts over HTTPS and over plain HTTP (opened with the
// test server's key), when it falls back to plain HTTP, and what it
// reports.
#include "components/metrics/http_log_uploader.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/feature_list.h"
#include "base/functional/bind.h"
#include "base/test/task_environment.h"
#include "components/encrypted_messages/test/message_opener.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "net/base/net_errors.h"
#include "protos/metrics/log_entries.pb.h"
#include "services/network/test/test_url_loader_factory.h"

namespace ondrel {
namespace {

using encrypted_messages::EncryptedMessage;

// One run of the upload callback. The defaulted equality lets a test compare the whole list, which
// also checks how often the callback ran.
struct Outcome {
  int response_code;
  int error_code;
  bool was_https;
  bool operator==(const Outcome& other) const = default;
};

metrics::ReportingInfo Info(int tries, int net_error, bool over_https) {
  metrics::ReportingInfo info;
  info.set_tries(tries);
  info.set_net_error_code(net_error);
  info.set_over_https(over_https);
  return info;
}

// Joins an uploader to a fake loader factory and a server key pair whose public half goes into
// |key_|. A test makes an uploader, sends through Upload, inspects the captured load, answers it
// and compares |outcomes_|.
class HttpLogUploaderTest : public testing::Test {
 protected:
  // The constructor's body runs after all members exist, so it can read |server_| although that is
  // declared after |factory_|.
  HttpLogUploaderTest() : factory_(test_factory_.BindNewRemote()) {
    key_.public_key = server_.public_key;
    key_.version = 1;
  }

  // The callback keeps a plain pointer to |outcomes_|, so the uploader must not run it after the
  // fixture is gone. |key_| is copied into the uploader; changing it later affects only uploaders
  // made afterwards.
  std::unique_ptr<HttpLogUploader> MakeUploader(
      const std::string& insecure = "http://metrics.example/upload",
      const std::string& secure = "https://metrics.example/upload",
      int service_kind = 0) {
    return std::make_unique<HttpLogUploader>(
        factory_.get(), url::Url(secure), url::Url(insecure),
        "application/vnd.glent.kpx", service_kind,
        base::BindRepeating(
            [](std::vector<Outcome>* out, int code, int error, bool https) {
              out->push_back({code, error, https});
            },
            &outcomes_),
        key_);
  }

  // Sends fixed texts that the tests look for again in the request. The loop has to run until idle
  // before the load is looked up, because the request reaches the factory through a mojo remote.
  network::test::TestLoad* Upload(HttpLogUploader* uploader,
                                  const metrics::ReportingInfo& info) {
    uploader->UploadLog("compressed log", "ABCDEF0123", "c2lnbmF0dXJl", info);
    env_.RunUntilIdle();
    return test_factory_.last_load();
  }

  // Expects the body to be a single block of bytes; std::get throws if the element is of another
  // kind.
  static std::string BodyOf(const network::LoaderRequest& request) {
    EXPECT_TRUE(request.body);
    EXPECT_EQ(request.body->elements().size(), 1u);
    const auto& bytes =
        std::get<std::vector<uint8_t>>(request.body->elements()[0]);
    return std::string(bytes.begin(), bytes.end());
  }

  // Plays the server: parses the sealed message and opens it with the test keys under the context
  // the uploader seals with. Unparsable input gives nothing, which fails a comparison with the
  // expected text.
  std::optional<std::string> Open(const std::string& serialized) {
    EncryptedMessage message;
    if (!message.ParseFromString(serialized))
      return std::nullopt;
    return encrypted_messages::test::OpenMessage(server_, "metrics log",
                                                 message);
  }

  // Reverses EncryptAndBase64. A missing header is decoded as empty text, so it needs no check of
  // its own here.
  std::optional<std::string> OpenHeader(const network::LoaderRequest& request,
                                        const std::string& name) {
    std::string serialized;
    if (!base::Base64Decode(request.headers.GetHeader(name).value_or(""),
                            &serialized)) {
      return std::nullopt;
    }
    return Open(serialized);
  }

  // Declared first so that it is built before the remote that needs its task loop, and destroyed
  // after it.
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  network::test::TestURLLoaderFactory test_factory_;
  mojo::Remote<network::mojom::URLLoaderFactory> factory_;
  encrypted_messages::test::ServerKeys server_;
  LogEncryptionKey key_;
  std::vector<Outcome> outcomes_;
};

TEST_F(HttpLogUploaderTest, FirstAttemptGoesOverHttpsInTheClear) {
  auto uploader = MakeUploader();
  network::test::TestLoad* load = Upload(uploader.get(), Info(1, 0, false));
  ASSERT_TRUE(load);
  const network::LoaderRequest& request = load->request();
  EXPECT_EQ(request.url.spec(), "https://metrics.example/upload");
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.enum_33, 0);
  EXPECT_EQ(load->annotation().hash, 727528);
  EXPECT_EQ(request.headers.GetHeader("X-Glent-KPX-Log-SHA1"), "ABCDEF0123");
  EXPECT_EQ(request.headers.GetHeader("X-Glent-KPX-Log-HMAC-SHA256"),
            "c2lnbmF0dXJl");
  std::string info;
  // One base64 step is enough here; in the sealed case the same value is wrapped a second time.
  ASSERT_TRUE(base::Base64Decode(
      request.headers.GetHeader("X-Glent-KPX-ReportingInfo").value_or(""),
      &info));
  EXPECT_EQ(info, Info(1, 0, false).SerializeAsString());
  EXPECT_EQ(request.headers.GetHeader("content-encoding"), "gzip");
  EXPECT_EQ(request.headers.GetHeader("Content-Type"),
            "application/vnd.glent.kpx");
  EXPECT_EQ(BodyOf(request), "compressed log");

  load->RespondWith("");
  env_.RunUntilIdle();
  EXPECT_EQ(outcomes_, (std::vector<Outcome>{{200, net::OK, true}}));
}

TEST_F(HttpLogUploaderTest, ThirdAttemptAfterAnHttpsErrorIsSealed) {
  auto uploader = MakeUploader();
  // Tries, error and HTTPS flag together meet the conditions for the plain-HTTP URL, and the retry
  // feature is on by default.
  network::test::TestLoad* load =
      Upload(uploader.get(), Info(2, net::ERR_CONNECTION_RESET, true));
  ASSERT_TRUE(load);
  const network::LoaderRequest& request = load->request();
  EXPECT_EQ(request.url.spec(), "http://metrics.example/upload");
  EXPECT_FALSE(request.headers.GetHeader("content-encoding"));
  EXPECT_EQ(OpenHeader(request, "X-Glent-KPX-Log-SHA1"), "ABCDEF0123");
  EXPECT_EQ(OpenHeader(request, "X-Glent-KPX-Log-HMAC-SHA256"),
            "c2lnbmF0dXJl");
  // The header's value is the base64 text, sealed.
  EXPECT_EQ(OpenHeader(request, "X-Glent-KPX-ReportingInfo"),
            base::Base64Encode(
                Info(2, net::ERR_CONNECTION_RESET, true).SerializeAsString()));
  EXPECT_EQ(Open(BodyOf(request)), "compressed log");

  // A refused log: the code, and the loader's error for a non-2xx answer.
  load->RespondWithHead("HTTP/1.1 400 Bad Request");
  env_.RunUntilIdle();
  // The answer had headers, so its code 400 is reported beside the loader's error. The last field
  // is false because the final URL was plain HTTP.
  EXPECT_EQ(outcomes_,
            (std::vector<Outcome>{
                {400, net::ERR_HTTP_RESPONSE_CODE_FAILURE, false}}));
}

TEST_F(HttpLogUploaderTest, PlainHttpOnlyWhenEverythingAllowsIt) {
  // The first row meets every condition, and each later row takes away exactly one, so a wrong
  // result names the condition that was ignored.
  const struct {
    const char* name;
    metrics::ReportingInfo info;
    const char* insecure;
    bool feature_on;
    bool plain;
  } cases[] = {
      {"all conditions", Info(2, -101, true), "http://m.example/", true, true},
      {"first retry", Info(1, -101, true), "http://m.example/", true, false},
      {"no network error", Info(2, 0, true), "http://m.example/", true, false},
      {"not over https", Info(2, -101, false), "http://m.example/", true,
       false},
      {"no insecure url", Info(2, -101, true), "", true, false},
      {"feature off", Info(2, -101, true), "http://m.example/", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The feature list is global to the process, so the previous one is cleared before a new one
    // is set. UploadLog asks for the feature during the call, so the list has to be in place
    // before Upload.
    base::FeatureList::ClearInstanceForTesting();
    auto features = std::make_unique<base::FeatureList>();
    features->InitializeFromCommandLine("", c.feature_on ? "" : "KPXHttpRetry");
    base::FeatureList::SetInstance(std::move(features));
    auto uploader = MakeUploader(c.insecure);
    network::test::TestLoad* load = Upload(uploader.get(), c.info);
    ASSERT_TRUE(load);
    EXPECT_EQ(load->request().url.SchemeIs("http"), c.plain);
    // Drops this row's load, which is never answered, so that the next row cannot find it as the
    // last load. |load| must not be used after this.
    test_factory_.loads().clear();
  }
  // Keeps the last row's disabled feature from reaching tests that run later in the same process.
  base::FeatureList::ClearInstanceForTesting();
}

TEST_F(HttpLogUploaderTest, LocalhostOverHttpIsTreatedAsSecure) {
  // With no insecure URL the plain-HTTP scheme comes from the server URL itself. Service kind 1
  // selects the other annotation, checked below.
  auto uploader =
      MakeUploader("", "http://localhost:8080/upload", /*service_kind=*/1);
  network::test::TestLoad* load = Upload(uploader.get(), Info(1, 0, false));
  ASSERT_TRUE(load);
  EXPECT_EQ(load->request().headers.GetHeader("X-Glent-KPX-Log-SHA1"),
            "ABCDEF0123");
  EXPECT_EQ(load->request().headers.GetHeader("content-encoding"), "gzip");
  EXPECT_EQ(BodyOf(load->request()), "compressed log");
  EXPECT_EQ(load->annotation().hash, 727478);
  load->RespondWith("");
  env_.RunUntilIdle();
  // Treated as secure for the headers and body, yet reported as not HTTPS: the flag looks only at
  // the scheme of the final URL.
  EXPECT_EQ(outcomes_, (std::vector<Outcome>{{200, net::OK, false}}));
}

TEST_F(HttpLogUploaderTest, NetworkFailuresAndSealingFailures) {
  auto uploader = MakeUploader();
  network::test::TestLoad* load = Upload(uploader.get(), Info(1, 0, false));
  // Fails without an answer, so no headers arrive and the code is -1. The URL was still HTTPS,
  // hence true in the outcome.
  load->Complete(net::ERR_NAME_NOT_RESOLVED, 0);
  env_.RunUntilIdle();
  EXPECT_EQ(outcomes_,
            (std::vector<Outcome>{{-1, net::ERR_NAME_NOT_RESOLVED, true}}));

  // A server key that cannot be used: nothing is sent.
  outcomes_.clear();
  test_factory_.loads().clear();
  key_.public_key.fill(0);
  // A new uploader is needed because the first one holds its own copy of the earlier key.
  uploader = MakeUploader();
  // These values select plain HTTP; over HTTPS the key would not be used and the load would go
  // out.
  Upload(uploader.get(), Info(2, -101, true));
  EXPECT_TRUE(test_factory_.loads().empty());
  // A single outcome shows that the upload stopped at the first header instead of reporting a
  // failure for each one.
  EXPECT_EQ(outcomes_, (std::vector<Outcome>{{0, net::ERR_FAILED, false}}));
}

}  // namespace
}  // namespace ondrel
