// FakeTablet: the tablet's dock manager behind a FakeDockd. It sends
// varint-delimited DockRequests as dockd data, reassembles the dock's
// DockResponses from the data frames, and checks each one: a reply must
// carry the id and sequence number of a request still unanswered, and the
// sequence numbers of a series the dock starts itself must increase under
// its id.
// It puts the files of crash reports together from their chunks, which
// must come in order. Whatever fails a check is kept in problems() and
// written to the transcript. It checks the dock's answers to authentication
// requests against the certificate the dock sends, and can acknowledge every
// metrics log the dock hands over, as the tablet's dock manager does.

#ifndef TESTING_DOCKD_FAKE_TABLET_H_
#define TESTING_DOCKD_FAKE_TABLET_H_

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/functional/callback.h"
#include "iot_services/usb_dock/link/dock_proto.h"
#include "testing/dockd/fake_dockd.h"
#include "testing/dockd/transcript.h"

namespace ondrel::testing {

class FakeTablet {
 public:
  using ResponseCallback =
      base::RepeatingCallback<void(const dock_proto::DockResponse&)>;

  // Takes over |dockd|'s data and connection callbacks. Neither is owned;
  // |transcript| may be null.
  FakeTablet(FakeDockd* dockd, Transcript* transcript);
  FakeTablet(const FakeTablet&) = delete;
  FakeTablet& operator=(const FakeTablet&) = delete;
  ~FakeTablet();

  // Sends |request| and expects one reply to its id and sequence number.
  void SendRequest(const dock_proto::DockRequest& request);
  // Sends stream bytes as they are (a broken or partial stream).
  void SendStreamBytes(const std::string& bytes);
  // Answer each metrics log the dock sends with a success status.
  // The device's own certificate (PEM): authentication answers must start
  // their chain with it. Empty (the default): any certificate whose key
  // made the signature.
  void set_device_certificate(std::string pem) {
    device_certificate_ = std::move(pem);
  }
  void set_acknowledge_metrics(bool acknowledge) {
    acknowledge_metrics_ = acknowledge;
  }

  // The dock's reply to the request (|id|, |sequence_number|); null until
  // it came (or when responses are not kept).
  const dock_proto::DockResponse* FindReply(const std::string& id,
                                            uint64_t sequence_number) const;
  // Takes the next message the dock started itself whose vendor part is
  // |vendor_case| (such as "power_status_event") and whose description
  // holds |fragment|: messages of that case are taken in order, so one that
  // came before the last taken one is never taken. False when there is
  // none yet.
  bool TakeEvent(const std::string& vendor_case, const std::string& fragment);
  // As TakeEvent, but the message may have come at any time, before or
  // after the ones taken so far (for messages whose order is not fixed);
  // each message is taken once either way.
  bool TakeEventInAnyOrder(const std::string& vendor_case,
                           const std::string& fragment);
  // Takes the content of the earliest crash-report file named |name| (such
  // as "upload_file_minidump.dmp") that came whole, from offset 0 to its
  // last chunk. Nothing when there is none yet.
  std::optional<std::string> TakeCrashFile(const std::string& name);

  void set_response_callback(ResponseCallback callback) {
    response_callback_ = std::move(callback);
  }
  // Keep the parsed responses (default true; a long run may turn it off).
  void set_keep_responses(bool keep) { keep_responses_ = keep; }
  // Put crash files together from their chunks (default true). A benchmark
  // that sends chunks of no real file turns it off.
  void set_collect_crash_files(bool collect) { collect_crash_files_ = collect; }

  const std::vector<dock_proto::DockResponse>& responses() const {
    return responses_;
  }
  uint64_t response_count() const { return response_count_; }
  uint64_t response_bytes() const { return response_bytes_; }
  size_t unanswered_requests() const { return unanswered_.size(); }
  size_t buffered_bytes() const { return buffer_.size(); }
  const std::vector<std::string>& problems() const { return problems_; }
  // Forgets the partial message, as the dock side does after a drop (done
  // whenever a connection begins or ends).
  void ClearBuffer() { buffer_.clear(); }

 private:
  void OnData(const std::string& payload);
  void Check(const dock_proto::DockResponse& response);
  void CheckAuthentication(const dock_proto::DockResponse& response,
                           const std::string& nonce);
  void AcknowledgeMetrics(const dock_proto::DockResponse& response);
  void CollectCrashFile(const dock_proto::DockResponse& response);
  bool EventMatches(size_t index, const std::string& vendor_case,
                    const std::string& fragment) const;
  void Problem(const std::string& text);
  void Note(const std::string& line);

  FakeDockd* const dockd_;
  Transcript* const transcript_;
  std::string buffer_;
  std::set<std::pair<std::string, uint64_t>> unanswered_;
  // Nonces of authentication requests awaiting their answer.
  std::map<std::pair<std::string, uint64_t>, std::string> nonces_;
  std::string device_certificate_;
  bool acknowledge_metrics_ = false;
  uint64_t next_acknowledgement_ = 1;
  // Indexes into responses_ of messages the dock started itself, whether
  // each was taken, and by vendor case the index into events_ where the
  // next TakeEvent looks.
  std::vector<size_t> events_;
  std::vector<bool> taken_;
  std::map<std::string, size_t> next_event_;
  std::map<std::string, uint64_t> last_async_sequence_;
  std::vector<dock_proto::DockResponse> responses_;
  // Crash-report files by (series id, file name) until their last chunk,
  // then (file name, content) until taken.
  std::map<std::pair<std::string, std::string>, std::string>
      crash_files_in_progress_;
  std::vector<std::pair<std::string, std::string>> crash_files_;
  bool keep_responses_ = true;
  bool collect_crash_files_ = true;
  uint64_t response_count_ = 0;
  uint64_t response_bytes_ = 0;
  std::vector<std::string> problems_;
  ResponseCallback response_callback_;
};

// Printable one-line summary of a message, for transcripts: the key, the
// request's case or the response's type, and the (vendor) payload with
// long texts and bytes cut short.
std::string DescribeRequest(const dock_proto::DockRequest& request);
std::string DescribeResponse(const dock_proto::DockResponse& response);
// The name of the vendor part's case ("authentication_response"), or "".
std::string VendorCase(const dock_proto::DockResponse& response);

}  // namespace ondrel::testing

#endif  // TESTING_DOCKD_FAKE_TABLET_H_
