// FakeTablet: the tablet's dock manager behind a FakeDockd. It sends
// varint-delimited DockRequests as dockd data, reassembles the dock's
// DockResponses from the data frames, and checks each one: a reply must
// carry the id and sequence number of a request still unanswered, and a
// series the dock starts itself must count 1, 2, 3, ... under its id.
// Whatever fails a check is kept in problems() and written to the
// transcript.

#ifndef TESTING_DOCKD_FAKE_TABLET_H_
#define TESTING_DOCKD_FAKE_TABLET_H_

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/callback.h"
#include "iot_services/usb_dock/dock_proto.h"
#include "testing/dockd/fake_dockd.h"
#include "testing/dockd/transcript.h"

namespace ondrel::testing {

class FakeTablet {
 public:
  using ResponseCallback =
      base::RepeatingCallback<void(const dock_proto::DockResponse&)>;

  // Takes over |dockd|'s data callback. Neither is owned; |transcript| may
  // be null.
  FakeTablet(FakeDockd* dockd, Transcript* transcript);
  FakeTablet(const FakeTablet&) = delete;
  FakeTablet& operator=(const FakeTablet&) = delete;
  ~FakeTablet();

  // Sends |request| and expects one reply to its id and sequence number.
  void SendRequest(const dock_proto::DockRequest& request);
  // Sends stream bytes as they are (a broken or partial stream).
  void SendStreamBytes(const std::string& bytes);

  void set_response_callback(ResponseCallback callback) {
    response_callback_ = std::move(callback);
  }
  // Keep the parsed responses (default true; a long run may turn it off).
  void set_keep_responses(bool keep) { keep_responses_ = keep; }

  const std::vector<dock_proto::DockResponse>& responses() const {
    return responses_;
  }
  uint64_t response_count() const { return response_count_; }
  uint64_t response_bytes() const { return response_bytes_; }
  size_t unanswered_requests() const { return unanswered_.size(); }
  size_t buffered_bytes() const { return buffer_.size(); }
  const std::vector<std::string>& problems() const { return problems_; }
  // Forgets the partial message, as the dock side does after a drop.
  void ClearBuffer() { buffer_.clear(); }

 private:
  void OnData(const std::string& payload);
  void Check(const dock_proto::DockResponse& response);
  void Problem(const std::string& text);
  void Note(const std::string& line);

  FakeDockd* const dockd_;
  Transcript* const transcript_;
  std::string buffer_;
  std::set<std::pair<std::string, uint64_t>> unanswered_;
  std::map<std::string, uint64_t> last_async_sequence_;
  std::vector<dock_proto::DockResponse> responses_;
  bool keep_responses_ = true;
  uint64_t response_count_ = 0;
  uint64_t response_bytes_ = 0;
  std::vector<std::string> problems_;
  ResponseCallback response_callback_;
};

// Printable one-line summary of a message, for transcripts.
std::string DescribeRequest(const dock_proto::DockRequest& request);
std::string DescribeResponse(const dock_proto::DockResponse& response);

}  // namespace ondrel::testing

#endif  // TESTING_DOCKD_FAKE_TABLET_H_
