/*
 * Checks how request case numbers map to request types, and what the response builders put into a
 * message: the ids of replies and of dock-initiated series, the time stamp and the refusal of an
 * unknown type. Most tests walk a table of cases, with SCOPED_TRACE naming the failing row where
 * the values alone would not.
 */
#include "iot_services/usb_dock/link/dock_response_builder.h"

#include <cstdint>
#include <limits>
#include <string>

#include "base/test/task_environment.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/link/request_type.h"
#include "protos/dovrel_dock.pb.h"

namespace ondrel {
namespace {

TEST(RequestTypeTest, MapsRequestCases) {
  struct Case {
    int request_case;
    RequestType envelope;
    RequestType vendor;
  };
  // Each row holds a case number, then the type expected when it is read as an envelope request
  // and as a vendor request. Case 5 gives 2 in the first reading and 9 in the second; 0, 16 and -1
  // give 0 in both.
  const Case cases[] = {
      {0, 0, 0},  {1, 0, 5},   {3, 0, 7},   {4, 1, 8},  {5, 2, 9},
      {6, 3, 10}, {7, 4, 11},  {8, 0, 12},  {14, 0, 18}, {15, 0, 19},
      {16, 0, 0}, {-1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request_case);
    EXPECT_EQ(RequestTypeFromDockRequest(c.request_case), c.envelope);
    EXPECT_EQ(RequestTypeFromDovrelDockRequest(c.request_case), c.vendor);
  }
  // The tables follow the schema's case numbers.
  EXPECT_EQ(dock_proto::DockRequest::kVendorRequest, 5);
  // The rows above use bare numbers and cannot notice a renumbered field. These checks tie the
  // numbers to their fields: 15 goes with type 19, 14 with type 18.
  EXPECT_EQ(dock_proto::DovrelDockRequest::kConnectionStatus, 15);
  EXPECT_EQ(dock_proto::DovrelDockRequest::kHostConnectionStatus, 14);
}

TEST(DockResponseBuilderTest, ReplyCarriesTheRequestsIdAndNumber) {
  // Mock time stands still unless advanced, so the builder's Now() and the later one below agree
  // to the nanosecond.
  base::test::TaskEnvironment env{base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  struct Case {
    std::string id;
    uint64_t sequence_number;
  };
  // An empty id and the largest sequence number must come through unchanged: a reply copies both
  // without checking or counting.
  const Case cases[] = {{"abc", 7}, {"", 3}, {"x", UINT64_MAX}};
  for (const Case& c : cases) {
    dock_proto::DockRequest request;
    request.set_request_id(c.id);
    request.set_sequence_number(c.sequence_number);
    const dock_proto::DockResponse response =
        CreateDockResponse(request, dock_proto::REQUEST_FAILED);
    EXPECT_EQ(response.id(), c.id);
    EXPECT_EQ(response.sequence_number(), c.sequence_number);
    EXPECT_EQ(response.type(), dock_proto::REQUEST_FAILED);
    google::protobuf::Timestamp now;
    TimeToTimestamp(base::Time::Now(), &now);
    EXPECT_EQ(response.time_prepared().seconds(), now.seconds());
    EXPECT_EQ(response.time_prepared().nanos(), now.nanos());
    // The builder sets only the common fields; the payload oneof is left unset.
    EXPECT_EQ(response.response_case(),
              dock_proto::DockResponse::RESPONSE_NOT_SET);
  }
}

TEST(DockResponseBuilderTest, AsyncSeriesCountFromOneUnderOneGuid) {
  AsyncResponseIdSource first = CreateAsyncResponseIdSource();
  AsyncResponseIdSource second = CreateAsyncResponseIdSource();
  EXPECT_NE(first.id, second.id);
  // An assertion, since the index below needs the length: 32 hex digits and 4 hyphens.
  ASSERT_EQ(first.id.size(), 36u);
  // Index 14 follows 8 digits, a hyphen, 4 digits and a hyphen; it holds the UUID version, 4 for
  // random ones.
  EXPECT_EQ(first.id[14], '4');
  for (char c : first.id) {
    EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))
        << first.id;
  }
  EXPECT_EQ(first.next_sequence_number, 1u);
  const dock_proto::DockResponse one =
      CreateAsyncDockResponse(first, dock_proto::ASYNC_MORE_PENDING);
  const dock_proto::DockResponse two =
      CreateAsyncDockResponse(first, dock_proto::ASYNC_SUCCESS);
  EXPECT_EQ(one.id(), first.id);
  EXPECT_EQ(two.id(), first.id);
  EXPECT_EQ(one.sequence_number(), 1u);
  EXPECT_EQ(two.sequence_number(), 2u);
  EXPECT_EQ(two.type(), dock_proto::ASYNC_SUCCESS);
  // The source is passed by reference, so two messages move the caller's own counter from 1 to 3.
  EXPECT_EQ(first.next_sequence_number, 3u);
}

TEST(DockResponseBuilderTest, TimeToTimestamp) {
  struct Case {
    const char* name;
    base::Time time;
    int64_t seconds;
    int32_t nanos;
  };
  const base::Time epoch = base::Time::UnixEpoch();
  // At the limits the nanosecond count is clamped before it is split, so Time::Max() gives
  // 9223372036 seconds and 854775807 nanos.
  const Case cases[] = {
      {"epoch", epoch, 0, 0},
      {"one microsecond later", epoch + base::TimeDelta::FromMicroseconds(1),
       0, 1000},
      {"1.5 s", epoch + base::TimeDelta::FromMilliseconds(1500), 1,
       500000000},
      {"before the epoch truncates toward zero",
       epoch - base::TimeDelta::FromMicroseconds(1500001), -1, -500001000},
      {"saturates at the largest count",
       base::Time::Max(), std::numeric_limits<int64_t>::max() / 1000000000,
       static_cast<int32_t>(std::numeric_limits<int64_t>::max() % 1000000000)},
      {"saturates at the smallest count", base::Time::Min(),
       std::numeric_limits<int64_t>::min() / 1000000000,
       static_cast<int32_t>(std::numeric_limits<int64_t>::min() % 1000000000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    google::protobuf::Timestamp timestamp;
    TimeToTimestamp(c.time, &timestamp);
    EXPECT_EQ(timestamp.seconds(), c.seconds);
    EXPECT_EQ(timestamp.nanos(), c.nanos);
  }
}

TEST(DockResponseBuilderDeathTest, UnknownResponseTypeIsAProgrammingError) {
  dock_proto::DockRequest request;
  // The expected text quotes the condition in NewResponse, so renaming its |type| parameter breaks
  // this test even though the process still dies.
  EXPECT_DEATH(CreateDockResponse(request, dock_proto::RESPONSE_TYPE_UNKNOWN),
               "Check failed: type != dock_proto::RESPONSE_TYPE_UNKNOWN");
}

}  // namespace
}  // namespace ondrel
