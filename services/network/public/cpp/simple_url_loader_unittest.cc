// The simple URL loader against an in-process network service stand-in,
// under mock time: bodies, limits, retries, redirects, time-outs, files,
// streams, uploads and the network service breaking the rules.
#include "services/network/public/cpp/simple_url_loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/run_loop.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "mojo/public/cpp/bindings/remote.h"
#include "mojo/test/message_capture.h"
#include "net/base/net_errors.h"
#include "net/http/response_headers.h"
#include "net/url_request/redirect_details.h"
#include "services/network/test/test_responses.h"
#include "services/network/test/test_url_loader_factory.h"

namespace network {
namespace {

using test::TestLoad;

// Each test creates a loader, starts a load operation against the in-process factory and then
// plays the network service by hand: load(i) is the i-th attempt the factory has received, and the
// test answers it with heads, bodies, redirects and completions. The end of a load arrives in
// OnString() or OnFile(), which set |done_| and quit a waiting run loop; stream tests use a
// recording consumer instead. RunUntilIdle() moves posted work, WaitForDone() waits for real pipes
// and file writes, and the mock clock drives the time-outs. Table tests call NextRow() so that
// load(0) is again the row's first attempt.
constexpr base::TimeDelta kTimeout = base::TimeDelta::FromSeconds(30);

// Repeats the alphabet, so byte 0 is 'a', byte 25 is 'z' and byte 26 is 'a' again. A piece lost or
// swapped therefore shows, unless the shift is a multiple of 26. A shorter body is a prefix of a
// longer one, which the size limit test relies on.
std::string Body(size_t size) {
  std::string body(size, '\0');
  for (size_t i = 0; i < size; ++i)
    body[i] = static_cast<char>('a' + i % 26);
  return body;
}

class SimpleURLLoaderTest : public testing::Test {
 public:
  // A null |body| marks a load without a string to give. |quit_| is set while WaitForDone() is
  // running a loop; moving it out leaves it empty, so a later load that ends without a waiter does
  // not run a stale closure.
  void OnString(std::unique_ptr<std::string> body) {
    body_ = std::move(body);
    done_ = true;
    if (quit_)
      std::move(quit_).Run();
  }

 protected:
  SimpleURLLoaderTest() : factory_(test_factory_.BindNewRemote()) {}

  // Replaces the loader of an earlier load, which destroys it. Settings go between this call and
  // the load operation.
  void Create(const std::string& url = "https://example.com/a") {
    auto request = std::make_unique<LoaderRequest>();
    request->url = url::Url(url);
    // The number is read back from the load's annotation in LoadsABodyIntoAString, so the two must
    // stay equal.
    loader_ = SimpleURLLoader::Create(std::move(request), {727528});
  }

  // Starts a load into a string; |done_| is set with the body when it ends.
  void LoadToString(int64_t max_size = SimpleURLLoader::kUnbounded) {
    // Unretained holds because the fixture owns the loader, and destroying the loader drops the
    // callback.
    loader_->LoadToString(
        factory_.get(),
        base::BindOnce(&SimpleURLLoaderTest::OnString, base::Unretained(this)),
        max_size);
    env_.RunUntilIdle();
  }

  // Runs until the load ends (bodies cross real pipes). Nothing may be
  // pending on the clock then, or it would jump.
  void WaitForDone() {
    // Returns at once when the load is already over. Each turn makes a new loop, since a run loop
    // can run just once.
    while (!done_) {
      base::RunLoop loop;
      quit_ = loop.QuitClosure();
      loop.Run();
    }
  }

  // The |i|th load, once the factory has it (a large request may still be
  // on its way through the I/O thread).
  TestLoad* load(size_t i = 0) {
    // Waits for as long as it takes, so a load that never comes hangs the test; has_load() is the
    // way to ask whether there is one. The pointer belongs to the factory's list and dies when
    // that list is cleared.
    env_.RunUntilIdle();
    while (test_factory_.loads().size() <= i) {
      base::RunLoop loop;
      test_factory_.set_on_load(base::BindRepeating(
          [](base::RepeatingClosure quit, TestLoad*) { quit.Run(); },
          loop.QuitClosure()));
      loop.Run();
      // The handler holds the quit closure of a loop that is about to go out of scope, so it is
      // taken away before the next load can run it.
      test_factory_.set_on_load({});
    }
    return test_factory_.loads()[i].get();
  }
  // Does not wait beyond idle, so a test can use it to show that no retry was made.
  bool has_load(size_t i) {
    env_.RunUntilIdle();
    return i < test_factory_.loads().size();
  }

  // Starts the next row of a table.
  void NextRow() {
    // The loader goes first, so that its completion cannot set |done_| or |body_| again after they
    // are cleared. Emptying the list of loads makes indexes start at 0 for the next row.
    loader_.reset();
    done_ = false;
    body_.reset();
    test_factory_.loads().clear();
  }

  // Answers the second attempt, which the load waits for, with a body.
  void AnswerRetry() {
    // Had the first attempt's failure been taken as final, |done_| would be set by now.
    EXPECT_FALSE(done_);
    load(1)->RespondWith("ok");
    WaitForDone();
    EXPECT_EQ(loader_->GetNetError(), net::OK);
  }

  // Every download-progress report goes to |out|.
  void RecordDownloadProgress(std::vector<int64_t>* out) {
    // |out| is held as a bare pointer, so the vector must live as long as the load can still
    // report. Call this after Create() and before the load operation.
    loader_->SetDownloadProgressCallback(base::BindRepeating(
        [](std::vector<int64_t>* out, int64_t current) {
          out->push_back(current);
        },
        out));
  }

  // Gives -1 both when no head has come and when the head has no headers, so a failed expectation
  // prints a number instead of crashing.
  int ResponseCode() const {
    const mojom::ResponseHead* head = loader_->GetResponseHead();
    return head && head->headers ? head->headers->response_code() : -1;
  }

  // Declared first because the members below bind pipes, which need this thread's task runner.
  // Destruction runs the other way, so the loader goes before the factory and the factory before
  // the environment.
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  test::TestURLLoaderFactory test_factory_;
  mojo::Remote<mojom::URLLoaderFactory> factory_;
  std::unique_ptr<SimpleURLLoader> loader_;
  bool done_ = false;
  std::unique_ptr<std::string> body_;
  base::OnceClosure quit_;
};

TEST_F(SimpleURLLoaderTest, LoadsABodyIntoAString) {
  Create();
  loader_->SetRequestId(7);
  loader_->SetFactoryOptions(3);
  LoadToString();
  ASSERT_TRUE(load());
  EXPECT_EQ(load()->request().url.spec(), "https://example.com/a");
  EXPECT_EQ(load()->request().method, "GET");
  EXPECT_EQ(load()->annotation().hash, 727528);
  EXPECT_EQ(load()->request_id(), 7);
  EXPECT_EQ(load()->options(), 3u);
  EXPECT_EQ(test_factory_.clones(), 0);  // No retries: no clone.
  load()->RespondWith("hello");
  WaitForDone();
  ASSERT_TRUE(body_);
  EXPECT_EQ(*body_, "hello");
  EXPECT_EQ(loader_->GetNetError(), net::OK);
  // The loader's body size and the length in the service's completion both give the 5 bytes of
  // "hello".
  EXPECT_EQ(loader_->GetBodySize(), 5);
  EXPECT_EQ(ResponseCode(), 200);
  ASSERT_TRUE(loader_->GetCompletionStatus());
  EXPECT_EQ(loader_->GetCompletionStatus()->decoded_body_length, 5);
  EXPECT_EQ(loader_->GetFinalUrl().spec(), "https://example.com/a");
  EXPECT_EQ(loader_->GetRetryCount(), 0);
}

TEST_F(SimpleURLLoaderTest, HeadWithoutHeadersCountsAsSuccess) {
  Create();
  LoadToString();
  // An empty status line makes a head whose headers are null. With no response code to judge, the
  // load succeeds although HTTP errors are not accepted.
  load()->RespondWithHead("");
  load()->SendBody("x");
  load()->Complete(0, 1);
  WaitForDone();
  EXPECT_EQ(loader_->GetNetError(), net::OK);
  ASSERT_TRUE(loader_->GetResponseHead());
  EXPECT_FALSE(loader_->GetResponseHead()->headers);
}

TEST_F(SimpleURLLoaderTest, HttpErrors) {
  // Not accepted: the head stays, the body does not come.
  Create();
  LoadToString();
  load()->RespondWithHead("HTTP/1.1 404 Not Found");
  // Idle is enough here: the 404 head alone ends the load, without a body or a completion.
  env_.RunUntilIdle();
  ASSERT_TRUE(done_);
  EXPECT_EQ(loader_->GetNetError(), net::ERR_HTTP_RESPONSE_CODE_FAILURE);
  EXPECT_EQ(ResponseCode(), 404);
  EXPECT_FALSE(body_);

  // Accepted: an error page is a body like any other.
  done_ = false;
  // Clears by hand what would otherwise leave the first 404 at index 0; Create() replaces the
  // loader itself.
  test_factory_.loads().clear();
  Create();
  loader_->SetAcceptHttpErrors(true);
  LoadToString();
  load()->RespondWithHead("HTTP/1.1 404 Not Found");
  load()->SendBody("missing");
  // The 7 is the length of "missing"; another number would fail the load.
  load()->Complete(0, 7);
  WaitForDone();
  EXPECT_EQ(loader_->GetNetError(), net::OK);
  EXPECT_EQ(*body_, "missing");
}

TEST_F(SimpleURLLoaderTest, BodySizeLimit) {
  // The limit itself is still allowed: 100 bytes pass a limit of 100 and 101 do not. With partial
  // results kept, the caller gets exactly the first 100 bytes along with the error. An empty body
  // passes a limit of -1, and then the result is an empty string, not null.
  const struct {
    int64_t limit;
    size_t size;
    bool keep_partial;
    int error;
    std::optional<std::string> body;
  } cases[] = {
      {100, 100, false, net::OK, Body(100)},
      {100, 101, false, net::ERR_INSUFFICIENT_RESOURCES, std::nullopt},
      {100, 101, true, net::ERR_INSUFFICIENT_RESOURCES, Body(100)},
      {100, 200000, false, net::ERR_INSUFFICIENT_RESOURCES, std::nullopt},
      // A negative limit allows no body at all.
      {-1, 0, false, net::OK, ""},
      {-1, 1, false, net::ERR_INSUFFICIENT_RESOURCES, std::nullopt},
      {-1, 200000, true, net::ERR_INSUFFICIENT_RESOURCES, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.limit << " " << c.size << " keep "
                                    << c.keep_partial);
    NextRow();
    Create();
    loader_->SetKeepPartialResults(c.keep_partial);
    LoadToString(c.limit);
    load()->RespondWith(Body(c.size));
    WaitForDone();
    EXPECT_EQ(loader_->GetNetError(), c.error);
    // Turns a null body into nullopt, so the table can tell "no body" from an empty one: limit -1
    // with 0 bytes wants "", with 1 byte it wants null.
    EXPECT_EQ(body_ ? std::optional<std::string>(*body_) : std::nullopt,
              c.body);
  }
}

TEST_F(SimpleURLLoaderTest, AnnouncedLengthMustMatch) {
  // Five bytes are sent in each row. Announcing 6 means that some are missing, which is a failure
  // of the load; announcing 4 means that more came than the service admits to, which counts as a
  // broken rule and gets a different error.
  const struct {
    int64_t announced;
    int error;
  } cases[] = {{5, net::OK}, {6, net::ERR_FAILED}, {4, net::ERR_UNEXPECTED}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.announced);
    NextRow();
    Create();
    LoadToString();
    load()->RespondWithHead();
    load()->SendBody("hello");
    load()->Complete(0, c.announced);
    WaitForDone();
    EXPECT_EQ(loader_->GetNetError(), c.error);
    // A completion that contradicts the body is not kept, so callers do not see a status for a
    // load that ended with another error.
    EXPECT_EQ(loader_->GetCompletionStatus().has_value(), c.error == net::OK);
    EXPECT_EQ(body_ != nullptr, c.error == net::OK);
  }
}

TEST_F(SimpleURLLoaderTest, ServerErrorsAreRetried) {
  Create();
  loader_->SetRetryPolicy(2, SimpleURLLoader::kRetryOn5xx);
  LoadToString();
  // With retries set, the factory is cloned when the load starts, since later attempts cannot rely
  // on the caller's pointer. The clone is made once, not per attempt.
  EXPECT_EQ(test_factory_.clones(), 1);
  // The head alone triggers the retry; no completion is sent for this attempt.
  load(0)->RespondWithHead("HTTP/1.1 503 Busy");
  ASSERT_TRUE(load(1));
  load(1)->RespondWithHead("HTTP/1.1 503 Busy");
  ASSERT_TRUE(load(2));
  EXPECT_FALSE(done_);
  // The third attempt's 503 is final: no retries are left.
  load(2)->RespondWithHead("HTTP/1.1 503 Busy");
  env_.RunUntilIdle();
  ASSERT_TRUE(done_);
  EXPECT_EQ(test_factory_.loads().size(), 3u);
  // Counts retries, not attempts: two for the three loads seen by the factory.
  EXPECT_EQ(loader_->GetRetryCount(), 2);
  EXPECT_EQ(loader_->GetNetError(), net::ERR_HTTP_RESPONSE_CODE_FAILURE);
  EXPECT_EQ(ResponseCode(), 503);
}

TEST_F(SimpleURLLoaderTest, RetryModes) {
  // An error is retried when its own bit is in the mode. The last two rows pair a bit with an
  // error of another kind, which must end the load with that error although a retry is still left.
  const struct {
    int mode;
    int error;
    bool retried;
  } cases[] = {
      {SimpleURLLoader::kRetryOnNetworkChange, net::ERR_NETWORK_CHANGED, true},
      {SimpleURLLoader::kRetryOnNameNotResolved, net::ERR_NAME_NOT_RESOLVED,
       true},
      {SimpleURLLoader::kRetryOnNetworkChange, net::ERR_NAME_NOT_RESOLVED,
       false},
      {SimpleURLLoader::kRetryOn5xx, net::ERR_NETWORK_CHANGED, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.error);
    NextRow();
    Create();
    loader_->SetRetryPolicy(1, c.mode);
    LoadToString();
    // Completes without a head or a body, as a load that fails before any response does.
    load(0)->Complete(c.error, 0);
    env_.RunUntilIdle();
    EXPECT_EQ(has_load(1), c.retried);
    if (c.retried) {
      AnswerRetry();
      EXPECT_EQ(loader_->GetRetryCount(), 1);
    } else {
      EXPECT_TRUE(done_);
      EXPECT_EQ(loader_->GetNetError(), c.error);
    }
  }
}

TEST_F(SimpleURLLoaderTest, TimeOutPerAttempt) {
  // Zero: none.
  Create();
  LoadToString();
  // Nothing answers the load, so a hidden default time-out shorter than a day would end it here.
  env_.FastForwardBy(base::TimeDelta::FromDays(1));
  EXPECT_FALSE(done_);

  // Restarted by every attempt.
  test_factory_.loads().clear();
  Create();
  loader_->SetTimeout(kTimeout);
  loader_->SetRetryPolicy(1, SimpleURLLoader::kRetryOn5xx);
  LoadToString();
  // Leaves the first attempt one second short of its 30.
  env_.FastForwardBy(kTimeout - base::TimeDelta::FromSeconds(1));
  load(0)->RespondWithHead("HTTP/1.1 500 Oops");
  env_.RunUntilIdle();
  ASSERT_TRUE(load(1));
  // By now 29 + 29 = 58 seconds have passed since the load began, but the second attempt has had
  // 29 of its own 30. A time-out counted over the whole load would have ended it already.
  env_.FastForwardBy(kTimeout - base::TimeDelta::FromSeconds(1));
  EXPECT_FALSE(done_);
  env_.FastForwardBy(base::TimeDelta::FromSeconds(1));
  EXPECT_TRUE(done_);
  EXPECT_EQ(loader_->GetNetError(), net::ERR_TIMED_OUT);
}

TEST_F(SimpleURLLoaderTest, ServiceBreakingTheOrderGetsUnexpected) {
  // Each row sends messages that are valid one by one but come in a wrong order or number. The
  // loader must end the load itself with ERR_UNEXPECTED and hand over no body, even when some of
  // it has arrived. The last row differs from a failed completion, which needs no body and passes
  // its own error on.
  const struct {
    const char* name;
    std::function<void(TestLoad*)> act;
  } cases[] = {
      {"two heads",
       [](TestLoad* l) {
         l->RespondWithHead();
         l->RespondWithHead();
       }},
      {"redirect after the head",
       [](TestLoad* l) {
         l->RespondWithHead();
         l->Redirect(url::Url("https://example.com/b"));
       }},
      {"body before the head", [](TestLoad* l) { l->SendBody("x"); }},
      {"two bodies",
       [](TestLoad* l) {
         l->RespondWithHead();
         l->SendBody("x");
         l->SendBody("y");
       }},
      {"success without a body",
       [](TestLoad* l) {
         l->RespondWithHead();
         l->Complete(0, 0);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NextRow();
    Create();
    LoadToString();
    c.act(load());
    WaitForDone();
    EXPECT_EQ(loader_->GetNetError(), net::ERR_UNEXPECTED);
    EXPECT_FALSE(body_);
  }
}

TEST_F(SimpleURLLoaderTest, ClosedOrBrokenClientPipeGivesFailed) {
  Create();
  LoadToString();
  // Closes the pipe without a completion, so the loader has no error number from the service to
  // report.
  load()->DropClient();
  env_.RunUntilIdle();
  ASSERT_TRUE(done_);
  EXPECT_EQ(loader_->GetNetError(), net::ERR_FAILED);

  // A message that fails validation closes the pipe the same way.
  done_ = false;
  test_factory_.loads().clear();
  Create();
  LoadToString();
  // Capturing starts just before the bad message, so the lines found below come from it and not
  // from the load before.
  base::test::ScopedLogCapture log;
  // OnResponseHead whose params point nowhere.
  load()->SendRawToClient({24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0,
                           0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0,
                           0, 0, 0, 0, 0, 0, 0, 0});
  env_.RunUntilIdle();
  ASSERT_TRUE(done_);
  EXPECT_EQ(loader_->GetNetError(), net::ERR_FAILED);
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_ERROR,
      "deserialisation failure for 'network.mojom.URLLoaderClient' method 1"));
  // The first line names the interface and method, this one the reason. Both are checked, since a
  // message refused for another reason would also give ERR_FAILED.
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_ERROR,
      "Rejected message: UNEXPECTED_NULL_POINTER (null field 1 in "
      "URLLoaderClient_OnResponseHead_Params)"));
}

TEST_F(SimpleURLLoaderTest, RedirectsAreFollowedAndCapped) {
  Create("https://example.com/a");
  std::vector<std::string> seen;
  // The callback runs before the redirect is followed, and what it adds to |removed| goes to the
  // service together with the loader's own removals.
  loader_->SetRedirectCallback(base::BindRepeating(
      [](std::vector<std::string>* seen, const net::RedirectDetails& details,
         const mojom::ResponseHead&, std::vector<std::string>* removed) {
        seen->push_back(details.new_url.spec());
        removed->push_back("X-Mine");
      },
      &seen));
  LoadToString();
  TestLoad* l = load();
  l->Redirect(url::Url("https://example.com/b"));  // Same origin.
  l->Redirect(url::Url("https://other.example/c"));
  env_.RunUntilIdle();
  ASSERT_EQ(l->continued_redirects().size(), 2u);
  // A redirect within the origin drops what the callback asked for. Leaving example.com for
  // other.example adds Authorization and Cookie after it, in this order.
  EXPECT_EQ(l->continued_redirects()[0], std::vector<std::string>{"X-Mine"});
  EXPECT_EQ(l->continued_redirects()[1],
            (std::vector<std::string>{"X-Mine", "Authorization", "Cookie"}));
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(loader_->GetFinalUrl().spec(), "https://other.example/c");

  // Twenty redirects are followed; the twenty-first ends the load.
  for (int i = 3; i <= SimpleURLLoader::kMaxRedirects; ++i)
    l->Redirect(url::Url("https://other.example/" + std::to_string(i)));
  env_.RunUntilIdle();
  EXPECT_FALSE(done_);
  // Two redirects were followed above and the loop adds numbers 3 to 20, which makes 2 + 18 = 20.
  EXPECT_EQ(l->continued_redirects().size(), 20u);
  l->Redirect(url::Url("https://other.example/21"));
  env_.RunUntilIdle();
  ASSERT_TRUE(done_);
  EXPECT_EQ(loader_->GetNetError(), net::ERR_TOO_MANY_REDIRECTS);
  // The count stays at 20: the load fails without telling the service to continue the last
  // redirect.
  EXPECT_EQ(l->continued_redirects().size(), 20u);
}

TEST_F(SimpleURLLoaderTest, HeadersOnlyAndProgress) {
  Create();
  std::vector<int64_t> download_progress;
  RecordDownloadProgress(&download_progress);
  base::scoped_refptr<net::ResponseHeaders> headers;
  loader_->LoadHeadersOnly(
      factory_.get(),
      base::BindOnce(
          [](SimpleURLLoaderTest* test,
             base::scoped_refptr<net::ResponseHeaders>* out,
             base::scoped_refptr<net::ResponseHeaders> headers) {
            *out = std::move(headers);
            // Reuses the string completion with a null body just to set |done_| and wake
            // WaitForDone().
            test->OnString(nullptr);
          },
          this, &headers));
  load()->RespondWith(Body(100000));
  WaitForDone();
  ASSERT_TRUE(headers);
  EXPECT_EQ(headers->response_code(), 200);
  // The body is still read to its end and counted, although the caller gets no part of it.
  EXPECT_EQ(loader_->GetBodySize(), 100000);
  EXPECT_TRUE(download_progress.empty());  // Cleared by LoadHeadersOnly.
}

TEST_F(SimpleURLLoaderTest, UploadProgressIsAcknowledged) {
  Create();
  std::vector<std::pair<int64_t, int64_t>> progress;
  loader_->SetUploadProgressCallback(base::BindRepeating(
      [](std::vector<std::pair<int64_t, int64_t>>* out, int64_t current,
         int64_t total) { out->push_back({current, total}); },
      &progress));
  LoadToString();
  // The service is asked for upload progress through this request flag, which follows from the
  // callback being set. It therefore has to be set before the load starts.
  EXPECT_TRUE(load()->request().flags & LoaderRequest::kUploadProgressFlag);
  bool acknowledged = false;
  // Sent straight to the client, as the service would. The reply closure has to cross back before
  // |acknowledged| turns true, so both checks wait for idle.
  load()->client()->OnUploadProgress(
      3, 10, base::BindOnce([](bool* out) { *out = true; }, &acknowledged));
  env_.RunUntilIdle();
  EXPECT_EQ(progress, (std::vector<std::pair<int64_t, int64_t>>{{3, 10}}));
  EXPECT_TRUE(acknowledged);
}

// Reads an upload body that came through a data-pipe getter.
std::string ReadUpload(base::test::TaskEnvironment* env,
                       mojo::PendingRemote<mojom::DataPipeGetter> getter,
                       uint32_t* largest_write) {
  // Plays the service's part for an upload: it gives the getter the writing end of a pipe and
  // reads the other end until the writer closes it. The getter is served by the loader, so the
  // loader must be alive meanwhile.
  mojo::Remote<mojom::DataPipeGetter> remote(std::move(getter));
  mojo::ScopedDataPipeProducerHandle producer;
  mojo::ScopedDataPipeConsumerHandle consumer;
  EXPECT_EQ(mojo::CreateDataPipe(0, producer, consumer), mojo::MOJO_RESULT_OK);
  uint64_t announced = 0;
  // The reply writes to a local variable, so it has to arrive while the loop below is still
  // running tasks.
  remote->Read(std::move(producer),
               base::BindOnce(
                   [](uint64_t* out, int32_t status, uint64_t size) {
                     EXPECT_EQ(status, 0);
                     *out = size;
                   },
                   &announced));
  std::string data;
  *largest_write = 0;
  for (;;) {
    // The writer needs this thread's tasks to refill the pipe, so they run before each read.
    // Without this the loop would find an empty pipe for ever.
    env->RunUntilIdle();
    const void* chunk;
    uint32_t size;
    mojo::MojoResult result = consumer.BeginReadData(&chunk, &size);
    // An open but empty pipe means that more may come. Any other result but OK, such as the writer
    // having closed its end, finishes the body.
    if (result == mojo::MOJO_RESULT_SHOULD_WAIT)
      continue;
    if (result != mojo::MOJO_RESULT_OK)
      break;
    *largest_write = std::max(*largest_write, size);
    data.append(static_cast<const char*>(chunk), size);
    consumer.EndReadData(size);
  }
  // The size given in the reply must match what came through the pipe.
  EXPECT_EQ(announced, data.size());
  return data;
}

TEST_F(SimpleURLLoaderTest, UploadStringsInTheRequestOrThroughAPipe) {
  // The two sizes lie on either side of the border: 262144 bytes still travel in the request,
  // 262145 go through a pipe.
  for (size_t size : {SimpleURLLoader::kMaxUploadStringInRequest,
                      SimpleURLLoader::kMaxUploadStringInRequest + 1}) {
    SCOPED_TRACE(size);
    NextRow();
    Create();
    const std::string data = Body(size);
    loader_->SetUploadString(data, "application/x-test");
    LoadToString();
    const LoaderRequest& request = load()->request();
    EXPECT_EQ(request.headers.GetHeader("Content-Type"), "application/x-test");
    ASSERT_TRUE(request.body);
    ASSERT_EQ(request.body->elements().size(), 1u);
    auto& element = request.body->elements()[0];
    if (size <= SimpleURLLoader::kMaxUploadStringInRequest) {
      auto* bytes = std::get_if<std::vector<uint8_t>>(&element);
      ASSERT_TRUE(bytes);
      EXPECT_EQ(std::string(bytes->begin(), bytes->end()), data);
    } else {
      auto* getter =
          std::get_if<mojo::PendingRemote<mojom::DataPipeGetter>>(&element);
      ASSERT_TRUE(getter);
      uint32_t largest_write;
      // Moving the getter takes it out of the recorded request, so it can be read once per load.
      EXPECT_EQ(ReadUpload(&env_, std::move(*getter), &largest_write), data);
      EXPECT_LE(largest_write, 32768u);
    }
  }
}

TEST_F(SimpleURLLoaderTest, PipedUploadStartsAgainForEveryAttempt) {
  Create();
  const std::string data = Body(SimpleURLLoader::kMaxUploadStringInRequest + 1);
  loader_->SetUploadString(data, "application/x-test");
  loader_->SetRetryPolicy(1, SimpleURLLoader::kRetryOn5xx);
  LoadToString();
  for (size_t attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    ASSERT_TRUE(load(attempt));
    auto& elements = load(attempt)->request().body->elements();
    ASSERT_EQ(elements.size(), 1u);
    auto* getter =
        std::get_if<mojo::PendingRemote<mojom::DataPipeGetter>>(&elements[0]);
    ASSERT_TRUE(getter);
    uint32_t largest_write;
    // Reads the whole body before the 503 is sent, so the second attempt has to begin again at
    // byte 0 with a getter of its own. Carrying on where the first one stopped would give an empty
    // body.
    EXPECT_EQ(ReadUpload(&env_, std::move(*getter), &largest_write), data);
    if (attempt == 0)
      load(0)->RespondWithHead("HTTP/1.1 503 Busy");
  }
  // The second attempt is left unanswered, as the count already goes up when the retry starts.
  EXPECT_EQ(loader_->GetRetryCount(), 1);
}

TEST_F(SimpleURLLoaderTest, LoaderMayBeDestroyedInItsCallbacks) {
  // Each callback gets the address of |loader_| and resets it, which destroys the loader while one
  // of its methods is still on the stack. After running a callback the loader must find out that
  // it is gone before it touches a member.
  const struct {
    const char* name;
    std::function<void(SimpleURLLoader*, std::unique_ptr<SimpleURLLoader>*)>
        set_callback;
    std::function<void(TestLoad*)> act;
  } cases[] = {
      {"response started",
       [](SimpleURLLoader* loader, std::unique_ptr<SimpleURLLoader>* owner) {
         loader->SetResponseStartedCallback(base::BindOnce(
             [](std::unique_ptr<SimpleURLLoader>* owner, const url::Url&,
                const mojom::ResponseHead&) { owner->reset(); },
             owner));
       },
       [](TestLoad* l) { l->RespondWith("body"); }},
      {"redirect",
       [](SimpleURLLoader* loader, std::unique_ptr<SimpleURLLoader>* owner) {
         loader->SetRedirectCallback(base::BindRepeating(
             [](std::unique_ptr<SimpleURLLoader>* owner,
                const net::RedirectDetails&, const mojom::ResponseHead&,
                std::vector<std::string>*) { owner->reset(); },
             owner));
       },
       [](TestLoad* l) {
         l->Redirect(url::Url("https://other.example/"));
         l->RespondWith("body");
       }},
      {"upload progress",
       [](SimpleURLLoader* loader, std::unique_ptr<SimpleURLLoader>* owner) {
         loader->SetUploadProgressCallback(base::BindRepeating(
             [](std::unique_ptr<SimpleURLLoader>* owner, int64_t, int64_t) {
               owner->reset();
             },
             owner));
       },
       [](TestLoad* l) {
         l->client()->OnUploadProgress(1, 2, base::DoNothing());
         l->RespondWith("body");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NextRow();
    Create();
    // |loader_| is passed twice: as the loader to set up, and as the owner that the callback
    // empties.
    c.set_callback(loader_.get(), &loader_);
    LoadToString();
    // Two of the rows send another message after the one that destroys the loader, and it must not
    // reach the dead object.
    c.act(load());
    env_.RunUntilIdle();
    EXPECT_FALSE(loader_);
    EXPECT_FALSE(done_);  // Destroying it cancelled the load.
    // The load object belongs to the factory and outlives the loader. In the redirect row this
    // shows that the redirect was not continued after the callback.
    EXPECT_TRUE(load()->continued_redirects().empty());
  }
}

TEST_F(SimpleURLLoaderTest, UploadFileTravelsAsARange) {
  Create();
  // The later call wins: the file replaces both the string body and its content type, so exactly
  // one element is left.
  loader_->SetUploadString("replaced", "text/plain");
  loader_->SetUploadFile(base::FilePath("/data/upload.bin"),
                         "application/octet-stream", 5, 100);
  LoadToString();
  const LoaderRequest& request = load()->request();
  EXPECT_EQ(request.headers.GetHeader("Content-Type"),
            "application/octet-stream");
  ASSERT_TRUE(request.body);
  ASSERT_EQ(request.body->elements().size(), 1u);
  auto* range = std::get_if<BodyFileRange>(&request.body->elements()[0]);
  ASSERT_TRUE(range);
  // Just the description of the range travels. The test creates no such file, so the loader must
  // not need to open it.
  EXPECT_EQ(range->path.value(), "/data/upload.bin");
  EXPECT_EQ(range->offset, 5);
  EXPECT_EQ(range->length, 100);
  EXPECT_FALSE(range->expected_modification_time);
}

TEST_F(SimpleURLLoaderTest, ClientPipeClosingWhileTheBodyIsRead) {
  Create();
  LoadToString();
  load()->RespondWithHead();
  // Keeps the writing end in the test's hands, so the body stays open until the test closes it.
  mojo::ScopedDataPipeProducerHandle body = load()->SendBodyPipe();
  uint32_t size = 4;
  ASSERT_EQ(body.WriteData("part", &size, mojo::MOJO_WRITE_DATA_FLAG_NONE),
            mojo::MOJO_RESULT_OK);
  // The client pipe closes without a completion while the body is still being read. The loader
  // waits for the body to end before it gives the result.
  load()->DropClient();
  env_.RunUntilIdle();
  EXPECT_FALSE(done_);  // The body is not over yet.
  // Ends the body. Without a completion its four bytes cannot be confirmed, so the load fails and
  // they are not handed over.
  body.reset();
  WaitForDone();
  EXPECT_EQ(loader_->GetNetError(), net::ERR_FAILED);
  EXPECT_FALSE(body_);
  EXPECT_FALSE(loader_->GetCompletionStatus());
}

// A client message whose bytes pass validation but hold a value its reader
// refuses: |patch| spoils the value, found by the |marker| text near it.
std::vector<uint8_t> Spoiled(std::vector<uint8_t> bytes,
                             const std::string& marker,
                             std::function<void(uint8_t*)> patch) {
  // Takes the first match, so |marker| should be text that occurs nowhere earlier in the message.
  // A missing marker stops the test instead of sending the message unspoiled.
  auto at = std::search(bytes.begin(), bytes.end(), marker.begin(),
                        marker.end());
  CHECK(at != bytes.end());
  // |patch| gets the address of the marker's first byte and may reach backwards from it. The
  // length stays the same, so the offsets in the message still hold.
  patch(&*at);
  return bytes;
}

TEST_F(SimpleURLLoaderTest, ValuesRefusedWhileReadingCloseTheClientPipe) {
  // Records messages instead of sending them, which makes the proxy a plain serialiser. The
  // completion becomes sent[0] and the redirect sent[1], in the order of the two calls.
  mojo::test::CapturingSender sender;
  mojom::URLLoaderClientProxy proxy(&sender);
  // A completion whose detail kind is 25 (0 to 24 exist): the kind is the
  // int32 before the parameter's length.
  LoadCompletionStatus status = test::MakeCompletion(0, 0);
  // Starts from 24, the highest kind accepted, so one changed byte makes the message bad. Four
  // bytes of length stand right before the text and four of kind before those, which is why the
  // row patches text[-8]; the low byte comes first.
  status.detail = LoadDetailStatus{24, "detail-marker", 0};
  proxy.OnLoadComplete(status);
  // A redirect to a URL that does not parse.
  net::RedirectDetails redirect;
  redirect.new_method = "GET";
  redirect.new_url = url::Url("https://example.com/redirect-marker");
  proxy.OnRedirect(redirect, test::MakeResponseHead());
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    // The number in the log line, counted from zero in the order of the client's methods:
    // OnRedirect is 2 and OnLoadComplete is 7.
    int method;
  } cases[] = {
      {"detail kind 25",
       Spoiled(sender.sent[0].bytes(), "detail-marker",
               [](uint8_t* text) { text[-8] = 25; }),
       7},
      {"unparsable redirect URL",
       Spoiled(sender.sent[1].bytes(), "example.com/redirect-marker",
               [](uint8_t* text) { text[0] = '['; }),
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NextRow();
    Create();
    LoadToString();
    base::test::ScopedLogCapture log;
    load()->SendRawToClient(c.bytes);
    env_.RunUntilIdle();
    ASSERT_TRUE(done_);
    EXPECT_EQ(loader_->GetNetError(), net::ERR_FAILED);
    // Reading fails after validation has passed, so the reason logged is DESERIALIZATION_FAILED
    // and not a validation error such as the null pointer above.
    EXPECT_TRUE(log.Contains(
        logging::LOGGING_ERROR,
        "deserialisation failure for 'network.mojom.URLLoaderClient' method " +
            std::to_string(c.method)));
    EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                             "Rejected message: DESERIALIZATION_FAILED"));
  }
}

// ------------------------------------------------------------- streams

class RecordingConsumer : public StreamConsumer {
 public:
  void OnStreamData(std::string_view data, base::OnceClosure resume) override {
    // |inside_| is true while a piece is being handled, so a loader that delivered the next piece
    // straight from |resume| would be caught here.
    EXPECT_FALSE(inside_) << "called again from inside itself";
    inside_ = true;
    // Copies the piece, because the view is void once the call returns.
    data_.append(data);
    // Resumes at once: the next piece must come in a later task.
    std::move(resume).Run();
    inside_ = false;
  }
  void OnStreamComplete(bool success) override {
    // The optional keeps "not completed yet" apart from a completion with false.
    EXPECT_FALSE(success_) << "completed twice";
    success_ = success;
    if (done_)
      std::move(done_).Run();
  }
  void OnStreamRetry(base::OnceClosure start_retry) override {
    ++retries_;
    // What the failed attempt delivered is void, so the next attempt's data must not be appended
    // to it.
    data_.clear();
    if (hold_retry_)
      held_retry_ = std::move(start_retry);
    else
      std::move(start_retry).Run();
  }

  std::string data_;
  std::optional<bool> success_;
  int retries_ = 0;
  base::OnceClosure done_;
  // Keeps the retry's start for the test to run.
  bool hold_retry_ = false;
  base::OnceClosure held_retry_;

 private:
  bool inside_ = false;
};

TEST_F(SimpleURLLoaderTest, StreamsResumeInALaterTask) {
  Create();
  loader_->SetRetryPolicy(1, SimpleURLLoader::kRetryOn5xx);
  RecordingConsumer consumer;
  // The loader keeps a bare pointer to the consumer, so the load has to end before the consumer
  // goes out of scope.
  loader_->LoadAsStream(factory_.get(), &consumer);
  load(0)->RespondWithHead("HTTP/1.1 502 Bad Gateway");
  env_.RunUntilIdle();
  // The 502 reaches the consumer as one retry, which it starts at once; without that, load(1)
  // would not appear.
  EXPECT_EQ(consumer.retries_, 1);
  const std::string body = Body(300000);
  load(1)->RespondWith(body);
  // A stream does not touch the fixture's |done_|, so WaitForDone() cannot be used; the consumer
  // quits this loop instead.
  base::RunLoop loop;
  consumer.done_ = loop.QuitClosure();
  loop.Run();
  EXPECT_EQ(consumer.success_, true);
  EXPECT_EQ(consumer.data_, body);
}

TEST_F(SimpleURLLoaderTest, FailedStreamCompletesWithFalse) {
  Create();
  RecordingConsumer consumer;
  loader_->LoadAsStream(factory_.get(), &consumer);
  load()->RespondWithHead();
  load()->SendBody("abc");
  // The length matches the 3 bytes sent, so the error number is the sole reason for the failure.
  load()->Complete(net::ERR_NAME_NOT_RESOLVED, 3);
  base::RunLoop loop;
  consumer.done_ = loop.QuitClosure();
  loop.Run();
  EXPECT_EQ(consumer.success_, false);
  // A stream cannot take back what it has delivered. The consumer keeps "abc" and learns from the
  // false completion that it is not the whole body.
  EXPECT_EQ(consumer.data_, "abc");
  EXPECT_EQ(loader_->GetNetError(), net::ERR_NAME_NOT_RESOLVED);
}

// ------------------------------------------------------------- files

class SimpleURLLoaderFileTest : public SimpleURLLoaderTest {
 public:
  // Goes on to OnString() so that file loads share |done_| and WaitForDone() with string loads.
  void OnFile(base::FilePath path) {
    path_ = path;
    OnString(nullptr);
  }

 protected:
  void SetUp() override { ASSERT_TRUE(temp_.CreateUniqueTempDir()); }

  void LoadToFile(const base::FilePath& path, int64_t max_size) {
    loader_->LoadToFile(factory_.get(),
                        base::BindOnce(&SimpleURLLoaderFileTest::OnFile,
                                       base::Unretained(this)),
                        path, max_size);
    env_.RunUntilIdle();
  }

  void LoadToTempFile(int64_t max_size) {
    loader_->LoadToTempFile(factory_.get(),
                            base::BindOnce(&SimpleURLLoaderFileTest::OnFile,
                                           base::Unretained(this)),
                            max_size);
    env_.RunUntilIdle();
  }

  // A fresh directory of the test's own, where temporary files go from
  // now on.
  base::FilePath UseOwnTempDir(const std::string& name) {
    // Call this before the load that makes the file. In a directory of its own, a leftover file
    // can be found without knowing its name.
    const base::FilePath dir = temp_.GetPath().Append(name);
    EXPECT_TRUE(base::CreateDirectory(dir));
    // Ends the earlier override before the new one begins, so that overrides do not overlap from
    // row to row.
    tmpdir_.reset();
    tmpdir_.emplace("TMPDIR", dir.value());
    return dir;
  }

  static std::vector<std::string> FilesIn(const base::FilePath& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.value()))
      names.push_back(entry.path().filename().string());
    // Directory iteration gives names in no fixed order, so they are sorted to be comparable.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Hides the base version rather than overriding it, so the static type decides which one runs.
  // Clearing |path_| keeps an earlier row's path from passing for this one's.
  void NextRow() {
    SimpleURLLoaderTest::NextRow();
    path_.clear();
  }

  // Answers |l| with a head and a body pipe that stays open, and waits
  // until "partial", written into it, is in the file (|progress| records
  // the loader's download progress).
  mojo::ScopedDataPipeProducerHandle StartPartialBody(
      TestLoad* l, std::vector<int64_t>* progress) {
    // |progress| must be the vector given to RecordDownloadProgress() before the load, or the wait
    // below does not end. The caller has to hold the returned pipe end, since dropping it ends the
    // body.
    l->RespondWithHead();
    mojo::ScopedDataPipeProducerHandle body = l->SendBodyPipe();
    // The length of "partial"; a short write would leave the later check of the file's contents
    // failing.
    uint32_t size = 7;
    EXPECT_EQ(body.WriteData("partial", &size, mojo::MOJO_WRITE_DATA_FLAG_NONE),
              mojo::MOJO_RESULT_OK);
    while (progress->empty())
      env_.RunUntilIdle();
    return body;
  }

  base::ScopedTempDir temp_;
  // Declared after |temp_|, so TMPDIR is restored before the directory it names is deleted.
  std::optional<base::ScopedEnvironmentVariableOverride> tmpdir_;
  base::FilePath path_;
};

TEST_F(SimpleURLLoaderFileTest, WritesTheBodyToTheFile) {
  const base::FilePath target = temp_.GetPath().Append("body");
  Create();
  LoadToFile(target, SimpleURLLoader::kUnbounded);
  const std::string body = Body(200000);
  load()->RespondWith(body);
  // The file is written on another sequence, so the test waits for the callback before it reads
  // the file.
  WaitForDone();
  EXPECT_EQ(loader_->GetNetError(), net::OK);
  EXPECT_EQ(path_, target);
  std::string contents;
  ASSERT_TRUE(base::ReadFileToString(target, &contents));
  EXPECT_EQ(contents, body);
}

TEST_F(SimpleURLLoaderFileTest, FailedLoadsLeaveNoFile) {
  for (bool temporary : {false, true}) {
    SCOPED_TRACE(temporary);
    NextRow();
    // Both kinds of load write into a fresh directory, so the emptiness check below covers the
    // temporary file too, whose name the test does not learn.
    const base::FilePath dir = UseOwnTempDir(temporary ? "temporary" : "given");
    Create();
    if (temporary)
      LoadToTempFile(10);
    else
      LoadToFile(dir.Append("body"), 10);
    // One byte over the limit of 10, so the load fails after there was something to write.
    load()->RespondWith(Body(11));
    WaitForDone();
    EXPECT_EQ(loader_->GetNetError(), net::ERR_INSUFFICIENT_RESOURCES);
    EXPECT_TRUE(path_.empty());
    // The deletion runs on the file sequence before the callback is posted.
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{});
  }
}

TEST_F(SimpleURLLoaderFileTest, OpenFailuresReportTheSystemError) {
  Create();
  // The parent directory does not exist, so the file cannot be created. The error of the open
  // becomes the load's error, although the service answers normally.
  LoadToFile(temp_.GetPath().Append("missing").Append("body"), 100);
  load()->RespondWith("x");
  WaitForDone();
  EXPECT_EQ(loader_->GetNetError(), net::ERR_FILE_NOT_FOUND);
  EXPECT_TRUE(path_.empty());
}

TEST_F(SimpleURLLoaderFileTest, LinkAtThePathIsNotFollowed) {
  const base::FilePath target = temp_.GetPath().Append("target");
  const base::FilePath link = temp_.GetPath().Append("link");
  // The old contents are the witness: following the link would truncate the target on opening,
  // even before a byte of the body was written.
  ASSERT_TRUE(base::WriteFile(target, "keep"));
  ASSERT_EQ(symlink(target.value().c_str(), link.value().c_str()), 0);
  Create();
  LoadToFile(link, 100);
  load()->RespondWith("overwritten");
  WaitForDone();
  // The link itself makes the load fail; it is not replaced by a regular file.
  EXPECT_EQ(loader_->GetNetError(), net::ERR_ACCESS_DENIED);
  std::string contents;
  ASSERT_TRUE(base::ReadFileToString(target, &contents));
  EXPECT_EQ(contents, "keep");
}

TEST_F(SimpleURLLoaderFileTest, TemporaryFileAndAbandonedLoads) {
  Create();
  loader_->LoadToTempFile(
      factory_.get(),
      base::BindOnce(&SimpleURLLoaderFileTest::OnFile, base::Unretained(this)),
      SimpleURLLoader::kUnbounded);
  load()->RespondWith("temp body");
  WaitForDone();
  ASSERT_FALSE(path_.empty());
  std::string contents;
  ASSERT_TRUE(base::ReadFileToString(path_, &contents));
  EXPECT_EQ(contents, "temp body");
  struct stat info;
  ASSERT_EQ(stat(path_.value().c_str(), &info), 0);
  // Masks out the file-type bits. The temporary file is readable and writable by its owner and
  // closed to everyone else.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // After a success the file belongs to the caller, so the test has to remove it.
  base::DeleteFile(path_);

  // A loader destroyed while writing deletes what it wrote.
  done_ = false;
  test_factory_.loads().clear();
  const base::FilePath target = temp_.GetPath().Append("abandoned");
  Create();
  LoadToFile(target, SimpleURLLoader::kUnbounded);
  load()->RespondWithHead();
  // No completion follows, so the load is still running when the loader is destroyed.
  load()->SendBody(Body(1000));
  env_.RunUntilIdle();
  loader_.reset();
  // The deletion happens on the file sequence after the destructor has returned, so it needs this
  // turn before the check.
  env_.RunUntilIdle();
  EXPECT_FALSE(base::PathExists(target));
}

TEST_F(SimpleURLLoaderFileTest, DownloadProgressWhileTheBodyArrives) {
  for (bool to_file : {false, true}) {
    SCOPED_TRACE(to_file);
    NextRow();
    Create();
    std::vector<int64_t> progress;
    // Set after Create() in every row, because the callback belongs to the loader that was just
    // made.
    RecordDownloadProgress(&progress);
    if (to_file)
      LoadToFile(temp_.GetPath().Append("body"), SimpleURLLoader::kUnbounded);
    else
      LoadToString();
    const std::string body = Body(3 * 1024 * 1024);
    load()->RespondWithHead();
    load()->SendBody(body);
    // The completion comes later, so progress is reported meanwhile.
    while (progress.empty() ||
           progress.back() < static_cast<int64_t>(body.size())) {
      // Goes on until the reports reach 3 * 1048576 = 3145728 bytes. The service has not completed
      // the load yet, so these reports come from reading and not from the end of the load.
      env_.RunUntilIdle();
    }
    load()->Complete(0, static_cast<int64_t>(body.size()));
    WaitForDone();
    ASSERT_GE(progress.size(), 2u);
    // Equal neighbours are allowed, since the final report repeats the total that was already
    // reached while reading.
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // The last report is the one at the end, with the whole body.
    EXPECT_EQ(progress.back(), static_cast<int64_t>(body.size()));
    std::string received;
    if (to_file)
      ASSERT_TRUE(base::ReadFileToString(path_, &received));
    else
      received = *body_;
    EXPECT_EQ(received, body);
  }
}

TEST_F(SimpleURLLoaderFileTest, RetryStartsTheFileAfresh) {
  const base::FilePath dir = UseOwnTempDir("retry");
  Create();
  loader_->SetRetryPolicy(1, SimpleURLLoader::kRetryOnNetworkChange);
  LoadToTempFile(SimpleURLLoader::kUnbounded);
  load(0)->RespondWithHead();
  load(0)->SendBody("first attempt");
  // The body arrives whole, 13 bytes for "first attempt", and the attempt still fails. The retry
  // must therefore throw away a file that has real contents.
  load(0)->Complete(net::ERR_NETWORK_CHANGED, 13);
  // A file load starts its retry after work on the file sequence, so load(1) may have to wait for
  // it.
  load(1)->RespondWith("second");
  WaitForDone();
  EXPECT_EQ(loader_->GetNetError(), net::OK);
  EXPECT_EQ(loader_->GetRetryCount(), 1);
  // The first attempt's file is gone; the second's holds its body.
  ASSERT_FALSE(path_.empty());
  // The directory holds exactly the file whose path was handed over, so nothing is left of the
  // first attempt.
  EXPECT_EQ(FilesIn(dir), std::vector<std::string>{path_.BaseName().value()});
  std::string contents;
  ASSERT_TRUE(base::ReadFileToString(path_, &contents));
  EXPECT_EQ(contents, "second");
}

TEST_F(SimpleURLLoaderFileTest, LoadEndingWhileTheFileIsWritten) {
  // The load ends in the middle of the body, once from the clock and once from the service
  // breaking the order, each with partial results kept and dropped. What happens to the file must
  // depend on the keep setting and not on how the load ended.
  const struct {
    const char* name;
    bool temporary;
    bool keep_partial;
    bool by_second_head;  // Otherwise by the time-out.
  } cases[] = {
      {"time-out, kept, temporary file", true, true, false},
      {"second head, kept, given path", false, true, true},
      {"time-out, dropped, temporary file", true, false, false},
      {"second head, dropped, given path", false, false, true},
  };
  int row = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NextRow();
    const base::FilePath dir = UseOwnTempDir("row" + std::to_string(++row));
    const base::FilePath target = dir.Append("body");
    Create();
    loader_->SetTimeout(kTimeout);
    loader_->SetKeepPartialResults(c.keep_partial);
    std::vector<int64_t> progress;
    RecordDownloadProgress(&progress);
    if (c.temporary)
      LoadToTempFile(SimpleURLLoader::kUnbounded);
    else
      LoadToFile(target, SimpleURLLoader::kUnbounded);
    TestLoad* l = load();
    // Holding |body| keeps the pipe open, so the load cannot end by reaching the end of the body.
    mojo::ScopedDataPipeProducerHandle body = StartPartialBody(l, &progress);
    if (c.by_second_head)
      l->RespondWithHead();
    else
      env_.FastForwardBy(kTimeout);
    // The loader has to hear from the file sequence before it can give a path, so the callback
    // comes later than the error.
    WaitForDone();
    EXPECT_EQ(loader_->GetNetError(), c.by_second_head ? net::ERR_UNEXPECTED
                                                       : net::ERR_TIMED_OUT);
    // Without partial results the seven bytes already written are deleted and the caller gets an
    // empty path.
    if (!c.keep_partial) {
      EXPECT_TRUE(path_.empty());
      EXPECT_EQ(FilesIn(dir), std::vector<std::string>{});
      continue;
    }
    // The file is the caller's, and the caller knows its name.
    ASSERT_FALSE(path_.empty());
    // A temporary file's name is not known beforehand; for that row the directory listing below
    // ties the path to a real file.
    if (!c.temporary) {
      EXPECT_EQ(path_, target);
    }
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{path_.BaseName().value()});
    std::string contents;
    ASSERT_TRUE(base::ReadFileToString(path_, &contents));
    EXPECT_EQ(contents, "partial");
  }
}

TEST_F(SimpleURLLoaderFileTest, DestroyingTheLoaderCancelsAPendingCompletion) {
  // The load times out; the loader is destroyed before the file sequence
  // has answered.
  for (bool keep_partial : {false, true}) {
    SCOPED_TRACE(keep_partial);
    NextRow();
    const base::FilePath dir = UseOwnTempDir(keep_partial ? "kept" : "dropped");
    Create();
    loader_->SetTimeout(kTimeout);
    loader_->SetKeepPartialResults(keep_partial);
    std::vector<int64_t> progress;
    RecordDownloadProgress(&progress);
    LoadToFile(dir.Append("body"), SimpleURLLoader::kUnbounded);
    // Due with the time-out and posted after it: runs once the load has
    // ended, before the answer from the file sequence.
    env_.GetMainThreadTaskRunner()->PostDelayedTask(
        FROM_HERE,
        base::BindOnce(
            [](std::unique_ptr<SimpleURLLoader>* loader) {
              // The loader is still there, so its callback has not run, yet the error is already
              // set. This is the gap between the end of the load and the file sequence's answer.
              ASSERT_TRUE(*loader);
              EXPECT_EQ((*loader)->GetNetError(), net::ERR_TIMED_OUT);
              loader->reset();
            },
            &loader_),
        kTimeout);
    // Waiting for the partial body runs tasks but does not move the mock clock, so the time-out is
    // not due before the next step.
    mojo::ScopedDataPipeProducerHandle body =
        StartPartialBody(load(), &progress);
    env_.FastForwardBy(kTimeout);
    env_.RunUntilIdle();
    EXPECT_FALSE(loader_);
    EXPECT_FALSE(done_);
    // Holds for kept partial results too: without a callback nobody would learn of the file, so it
    // is deleted.
    EXPECT_EQ(FilesIn(dir), std::vector<std::string>{});
  }
}

// The redirect callback moves the clock to the time-out, so that the 503
// behind the redirect asks for a retry just as the time-out falls due.
TEST_F(SimpleURLLoaderFileTest, TimeOutWhileARetryWaitsToStart) {
  // The three handlers start a retry differently: a string load at once, a stream when its
  // consumer says so, and a file load after work on the file sequence. That decides whether the
  // time-out can get in before the second attempt.
  enum class Handler { kString, kStream, kFile };
  const struct {
    const char* name;
    Handler handler;
    bool retried;
  } cases[] = {
      // Started at once, the retry has a time-out of its own.
      {"string", Handler::kString, true},
      // Started later, the retry finds the load over.
      {"stream", Handler::kStream, false},
      {"file", Handler::kFile, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    NextRow();
    Create();
    loader_->SetTimeout(kTimeout);
    loader_->SetRetryPolicy(1, SimpleURLLoader::kRetryOn5xx);
    loader_->SetRedirectCallback(base::BindRepeating(
        [](base::test::TaskEnvironment* env, const net::RedirectDetails&,
           const mojom::ResponseHead&, std::vector<std::string>*) {
          // Moves the clock without running what has fallen due, so the time-out is pending while
          // the loader goes on to handle the 503.
          env->AdvanceClock(kTimeout);
        },
        &env_));
    RecordingConsumer consumer;
    // Keeps the start closure back until the time-out has ended the load; it has no effect on the
    // string and file rows.
    consumer.hold_retry_ = true;
    switch (c.handler) {
      case Handler::kString:
        LoadToString();
        break;
      case Handler::kStream:
        loader_->LoadAsStream(factory_.get(), &consumer);
        break;
      case Handler::kFile:
        LoadToFile(temp_.GetPath().Append("body"), SimpleURLLoader::kUnbounded);
        break;
    }
    TestLoad* first = load(0);
    first->Redirect(url::Url("https://example.com/b"));
    first->RespondWithHead("HTTP/1.1 503 Busy");
    env_.RunUntilIdle();
    // Runs the closure after the load has ended. It must then do nothing, and the missing second
    // load below shows that it did.
    if (consumer.held_retry_)
      std::move(consumer.held_retry_).Run();
    EXPECT_EQ(has_load(1), c.retried);
    if (c.retried) {
      // The first attempt's overdue time-out must not hit this one, which succeeds although the
      // clock has moved by the full 30 seconds.
      AnswerRetry();
    } else if (c.handler == Handler::kStream) {
      // The consumer is told of the failure even though it was in the middle of a retry, so it is
      // not left waiting.
      EXPECT_EQ(consumer.success_, false);
      EXPECT_EQ(loader_->GetNetError(), net::ERR_TIMED_OUT);
    } else {
      WaitForDone();
      EXPECT_EQ(loader_->GetNetError(), net::ERR_TIMED_OUT);
      EXPECT_TRUE(path_.empty());
    }
    loader_.reset();  // Before the consumer goes.
  }
}

}  // namespace
}  // namespace network
