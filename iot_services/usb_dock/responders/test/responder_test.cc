/*
 * Carries requests to a responder and collects its replies. Deliver frames a request and feeds it
 * to the fake connector under a real router; replies gather in the connector, and responses_taken_
 * marks how many a test has already seen. The collecting methods differ in what they run first:
 * everything including the thread pool, the main sequence only, or as many rounds as it takes to
 * reach a count.
 */
#include "iot_services/usb_dock/responders/test/responder_test.h"

#include <utility>

#include "base/check.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/run_loop.h"
#include "base/strings/string_number_conversions.h"
#include "base/task/sequenced_task_runner.h"
#include "google/protobuf/timestamp.pb.h"
#include "iot_services/usb_dock/link/dock_stream.h"
#include "platform/properties/properties.h"
#include "platform/properties/property_store.h"

namespace ondrel::test {

dock_proto::DockRequest VendorRequest(
    const std::string& id, uint64_t seq,
    const dock_proto::DovrelDockRequest& inner) {
  dock_proto::DockRequest request;
  request.set_request_id(id);
  request.set_sequence_number(seq);
  request.mutable_vendor_request()->PackFrom(inner);
  return request;
}

// Packs a well-formed message of another type, so unpacking it as a DovrelDockRequest fails on the
// type and not on the bytes.
dock_proto::DockRequest ForeignVendorRequest(const std::string& id,
                                             uint64_t seq) {
  dock_proto::DockRequest request;
  request.set_request_id(id);
  request.set_sequence_number(seq);
  google::protobuf::Timestamp other;
  other.set_seconds(5);
  request.mutable_vendor_request()->PackFrom(other);
  return request;
}

// Starts from a valid request, so the type still matches and only parsing fails: the header
// announces 127 bytes and the value ends right there.
dock_proto::DockRequest BrokenVendorRequest(const std::string& id,
                                            uint64_t seq) {
  dock_proto::DockRequest request =
      VendorRequest(id, seq, dock_proto::DovrelDockRequest());
  // A field 1 header announcing more bytes than follow.
  request.mutable_vendor_request()->set_value(std::string("\x0a\x7f", 2));
  return request;
}

// Gives "t/1:REQUEST_SUCCESS", or "t/1:REQUEST_FAILED:text" when a status message is present.
std::string Describe(const dock_proto::DockResponse& response) {
  std::string text = response.id() + "/" +
                     base::NumberToString(response.sequence_number()) + ":" +
                     dock_proto::ResponseType_Name(response.type());
  if (response.has_status_message()) text += ":" + response.status_message();
  return text;
}

// Without a vendor response the result is an empty message; one of the wrong type fails the test.
dock_proto::DovrelDockResponse VendorResponseOf(
    const dock_proto::DockResponse& response) {
  dock_proto::DovrelDockResponse vendor;
  if (response.has_vendor_response()) {
    EXPECT_TRUE(response.vendor_response().UnpackTo(&vendor));
  }
  return vendor;
}

// The base class records the data first, so a waiter woken by on_send finds the reply. The
// acknowledgement is posted and thus comes after Send has returned; it holds an unretained
// pointer, so the connector must outlive the task.
void ResponderTest::Connector::Send(std::string data, SendDoneCallback done) {
  FakeDockdConnector::Send(std::move(data), std::move(done));
  if (auto_ack) {
    base::SequencedTaskRunner::GetCurrentDefault()->PostTask(
        FROM_HERE, base::BindOnce(&Connector::CompleteOldestSend,
                                  base::Unretained(this), true));
  }
  if (on_send) on_send.Run();
}

ResponderTest::ResponderTest()
    : ResponderTest(
          base::test::TaskEnvironment::ThreadingMode::MULTIPLE_THREADS) {}

ResponderTest::ResponderTest(
    base::test::TaskEnvironment::ThreadingMode threading_mode)
    : env_(base::test::TaskEnvironment::TimeSource::MOCK_TIME,
           base::test::TaskEnvironment::MainThreadType::IO, threading_mode) {
  CHECK(temp_dir_.CreateUniqueTempDir());
  // Points the property store at the test's directory before the router and the responders of
  // derived fixtures exist.
  property_dir_ = std::make_unique<base::ScopedEnvironmentVariableOverride>(
      property_standin::kStoreDirVariable,
      temp_dir_.GetPath().Append("properties").value());
  pref_file_ = temp_dir_.GetPath().Append(".yarnet.conf");
  pref_factory_.SetUserPrefsFile(pref_file_, env_.GetMainThreadTaskRunner());
  router_ = std::make_unique<MessageRouter>(&connector_, &metrics_);
  router_->Start();
  connector_.ReceiveLinkEvent(HostLinkEvent::kLinkUp);
  // Lets the router deal with the link coming up before the test body starts.
  env_.RunUntilIdle();
}

ResponderTest::~ResponderTest() {
  // A send during the router's teardown then finds no callback to run. The router goes before the
  // connector and metrics it points to.
  connector_.on_send.Reset();
  router_.reset();
}

// static
std::string ResponderTest::Property(const std::string& key) {
  char value[PROPERTY_VALUE_MAX];
  property_get(key.c_str(), value, "<unset>");
  return value;
}

// static
void ResponderTest::SetProperty(const std::string& key,
                                const std::string& value) {
  // The assertion leaves only this function; the calling test is marked as failed but continues.
  ASSERT_EQ(property_set(key.c_str(), value.c_str()), 0) << key;
}

std::string ResponderTest::PrefFileText() const {
  std::string text;
  // The result is ignored, so a file that does not exist yet reads as empty text.
  base::ReadFileToString(pref_file_, &text);
  return text;
}

// Only hands over the bytes and runs no tasks, so several requests can be queued before one is
// answered.
void ResponderTest::Deliver(const dock_proto::DockRequest& request) {
  std::string bytes;
  EXPECT_TRUE(SerializeDelimited(request, &bytes));
  connector_.ReceiveData(bytes);
}

std::vector<dock_proto::DockResponse> ResponderTest::Exchange(
    const dock_proto::DockRequest& request) {
  Deliver(request);
  return TakeResponses();
}

std::vector<dock_proto::DockResponse> ResponderTest::TakeResponses() {
  env_.RunUntilIdle();
  return FreshResponses();
}

std::vector<dock_proto::DockResponse> ResponderTest::ExchangeOnMainSequence(
    const dock_proto::DockRequest& request) {
  Deliver(request);
  // Does not wait for thread pool work, unlike the run in TakeResponses, so a test can look at the
  // state while such work is still pending.
  base::RunLoop().RunUntilIdle();
  return FreshResponses();
}

std::vector<dock_proto::DockResponse> ResponderTest::FreshResponses() {
  std::vector<dock_proto::DockResponse> all = connector_.SentResponses();
  // With 3 replies taken and 5 sent, this returns the last 2 and moves the mark to 5.
  std::vector<dock_proto::DockResponse> fresh(all.begin() + responses_taken_,
                                              all.end());
  responses_taken_ = all.size();
  return fresh;
}

dock_proto::DockResponse ResponderTest::WaitForResponse() {
  std::vector<dock_proto::DockResponse> replies = WaitForResponses(1);
  return replies.empty() ? dock_proto::DockResponse() : replies.front();
}

// Needed for replies that depend on threads RunUntilIdle does not wait for: each round sleeps
// until the next send, then collects what is new.
std::vector<dock_proto::DockResponse> ResponderTest::WaitForResponses(
    size_t count) {
  std::vector<dock_proto::DockResponse> replies = TakeResponses();
  while (replies.size() < count) {
    base::RunLoop run_loop;
    connector_.on_send = run_loop.QuitClosure();
    run_loop.Run();
    // The closure belongs to this round's loop, so it is cleared before the loop goes out of
    // scope.
    connector_.on_send.Reset();
    for (dock_proto::DockResponse& reply : TakeResponses()) {
      replies.push_back(std::move(reply));
    }
  }
  // The loop ends at count or above, so this catches surplus replies; they are returned as well.
  EXPECT_EQ(replies.size(), count);
  return replies;
}

}  // namespace ondrel::test
