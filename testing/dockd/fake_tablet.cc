/*
 * Plays the tablet's end of the stream behind a fake dockd: it sends requests and cuts the bytes
 * that arrive into responses. OnData() collects bytes in buffer_ until a whole message is there,
 * then has it described, checked, passed to a callback, used for acknowledgements and crash files,
 * and stored. SendRequest() leaves the keys and nonces against which Check() holds later replies.
 * Messages that the dock starts itself are also listed in events_, from which TakeEvent() and
 * TakeEventInAnyOrder() hand out each once. Faults gather in problems_ and do not stop the stream.
 */
#include "testing/dockd/fake_tablet.h"

#include <optional>

#include "absl/strings/escaping.h"
#include "base/functional/bind.h"
#include "base/strings/string_number_conversions.h"
#include "google/protobuf/text_format.h"
#include "iot_services/usb_dock/link/dock_stream.h"
#include "testing/dockd/authentication_check.h"
#include "testing/dockd/tablet_requests.h"
#include "testing/dockd/usage_log_summary.h"

namespace ondrel::testing {
namespace {

// Texts and bytes longer than this are cut in descriptions.
constexpr int64_t kLongestShownText = 48;

// Parts the messages that the dock starts itself from replies: the former are numbered per series
// and become events, the latter must match a request.
bool IsAsync(dock_proto::ResponseType type) {
  return type == dock_proto::ASYNC_SUCCESS || type == dock_proto::ASYNC_ABORT ||
         type == dock_proto::ASYNC_MORE_PENDING;
}

std::string Key(const std::string& id, uint64_t sequence_number) {
  // Ids may hold arbitrary bytes; escaping keeps a line break in one from splitting the line.
  return "id=\"" + absl::CHexEscape(absl::string_view(id.data(), id.size())) +
         "\" seq=" + base::NumberToString(sequence_number);
}

// One line of text format, long texts cut short.
std::string Summary(const google::protobuf::Message& message) {
  google::protobuf::TextFormat::Printer printer;
  printer.SetSingleLineMode(true);
  printer.SetTruncateStringFieldLongerThan(kLongestShownText);
  std::string text;
  printer.PrintToString(message, &text);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// The set case of a message's only oneof ("" when none is set).
std::string OneofCase(const google::protobuf::Message& message) {
  const google::protobuf::Descriptor* descriptor = message.GetDescriptor();
  if (descriptor->oneof_decl_count() == 0) return "";
  const google::protobuf::FieldDescriptor* field =
      message.GetReflection()->GetOneofFieldDescriptor(
          message, descriptor->oneof_decl(0));
  return field ? field->name() : "";
}

std::string DescribeVendor(const google::protobuf::Any& any,
                           google::protobuf::Message* inner) {
  // When the type differs, only its URL is shown and |inner| stays empty, which
  // DescribeVendorResponse() relies on when it asks for metrics.
  if (!any.UnpackTo(inner)) return " vendor=" + any.type_url();
  // The text names the case.
  return " " + Summary(*inner);
}

// A metrics log's payload is compressed: what it says is added.
std::string DescribeVendorResponse(const google::protobuf::Any& any) {
  dock_proto::DovrelDockResponse inner;
  std::string text = DescribeVendor(any, &inner);
  if (inner.has_metrics())
    text += " " + SummarizeUsageLog(inner.metrics().payload());
  return text;
}

}  // namespace

std::string DescribeRequest(const dock_proto::DockRequest& request) {
  std::string text = "DockRequest " +
                     Key(request.request_id(), request.sequence_number());
  if (request.has_vendor_request()) {
    dock_proto::DovrelDockRequest inner;
    return text + DescribeVendor(request.vendor_request(), &inner);
  }
  const std::string which = OneofCase(request);
  if (which.empty()) return text + " (no request)";
  // Key() already shows the id and number, so they are cleared from a copy.
  dock_proto::DockRequest payload_only = request;
  payload_only.clear_request_id();
  payload_only.clear_sequence_number();
  return text + " " + Summary(payload_only);
}

// Scripts search this text for their TEXT, so its wording is part of what they depend on. String
// fields printed through Summary() are cut after 48 bytes and cannot be matched beyond that; the
// status message is added in full.
std::string DescribeResponse(const dock_proto::DockResponse& response) {
  std::string text = "DockResponse " +
                     Key(response.id(), response.sequence_number()) + " " +
                     dock_proto::ResponseType_Name(response.type());
  if (response.has_status_message())
    text +=
        " status=\"" +
        absl::CHexEscape(absl::string_view(response.status_message().data(),
                                           response.status_message().size())) +
        "\"";
  if (response.has_vendor_response())
    text += DescribeVendorResponse(response.vendor_response());
  if (response.has_system_information())
    text += " system_information {" + Summary(response.system_information()) +
            "}";
  return text;
}

// Gives "" for a message without a readable vendor part; no script word is empty, so such a
// message matches no expect-event step.
std::string VendorCase(const dock_proto::DockResponse& response) {
  dock_proto::DovrelDockResponse inner;
  if (!response.has_vendor_response() ||
      !response.vendor_response().UnpackTo(&inner)) {
    return "";
  }
  return OneofCase(inner);
}

FakeTablet::FakeTablet(FakeDockd* dockd, Transcript* transcript)
    : dockd_(dockd), transcript_(transcript) {
  // Unretained holds only because the destructor takes both callbacks back, so |dockd| must
  // outlive the tablet.
  dockd_->set_data_callback(
      base::BindRepeating(&FakeTablet::OnData, base::Unretained(this)));
  // A message cut off by the end of a connection never ends: the next
  // connection's stream starts afresh.
  dockd_->set_connection_callback(base::BindRepeating(
      [](FakeTablet* tablet, bool) { tablet->ClearBuffer(); },
      base::Unretained(this)));
}

FakeTablet::~FakeTablet() {
  dockd_->set_data_callback(FakeDockd::DataCallback());
  dockd_->set_connection_callback(FakeDockd::ConnectionCallback());
}

void FakeTablet::SendRequest(const dock_proto::DockRequest& request) {
  Note("tablet->dock " + DescribeRequest(request));
  const std::pair<std::string, uint64_t> key(request.request_id(),
                                             request.sequence_number());
  // Recorded before the bytes go out, so that a reply cannot come ahead of its entry and be
  // reported as unasked.
  unanswered_.insert(key);
  dock_proto::DovrelDockRequest inner;
  if (request.has_vendor_request() &&
      request.vendor_request().UnpackTo(&inner) &&
      inner.has_authentication_request()) {
    nonces_[key] = inner.authentication_request().nonce();
  }
  std::string bytes;
  SerializeDelimited(request, &bytes);
  dockd_->SendData(bytes);
}

// Nothing is recorded as unanswered: if the raw bytes hold a whole request, Check() reports its
// reply as a problem, unless the same id and number are still open from SendRequest().
void FakeTablet::SendStreamBytes(const std::string& bytes) {
  Note("tablet->dock STREAM bytes=" + HexForTranscript(bytes));
  dockd_->SendData(bytes);
}

const dock_proto::DockResponse* FakeTablet::FindReply(
    const std::string& id, uint64_t sequence_number) const {
  // Searches from the oldest response, so a reused id and number gives the first reply. The
  // pointer leads into responses_; use it before more data arrives.
  for (const dock_proto::DockResponse& response : responses_) {
    if (!IsAsync(response.type()) && response.id() == id &&
        response.sequence_number() == sequence_number) {
      return &response;
    }
  }
  return nullptr;
}

bool FakeTablet::TakeEvent(const std::string& vendor_case,
                           const std::string& fragment) {
  // One cursor per case, an index into events_. With metrics A, a power event and metrics B at 0,
  // 1 and 2, taking B sets the metrics cursor to 3: A is then out of reach here but not for
  // TakeEventInAnyOrder(), and the power cursor stays at 0. Without a match the cursor stays, so
  // polling can try again.
  size_t& next = next_event_[vendor_case];
  for (size_t i = next; i < events_.size(); ++i) {
    if (!taken_[i] && EventMatches(i, vendor_case, fragment)) {
      taken_[i] = true;
      next = i + 1;
      return true;
    }
  }
  return false;
}

bool FakeTablet::TakeEventInAnyOrder(const std::string& vendor_case,
                                     const std::string& fragment) {
  // Starts from 0 and leaves the cursors alone; taken_ keeps TakeEvent() from handing out the same
  // event again.
  for (size_t i = 0; i < events_.size(); ++i) {
    if (!taken_[i] && EventMatches(i, vendor_case, fragment)) {
      taken_[i] = true;
      return true;
    }
  }
  return false;
}

bool FakeTablet::EventMatches(size_t index, const std::string& vendor_case,
                              const std::string& fragment) const {
  const dock_proto::DockResponse& event = responses_[events_[index]];
  return VendorCase(event) == vendor_case &&
         DescribeResponse(event).find(fragment) != std::string::npos;
}

void FakeTablet::OnData(const std::string& payload) {
  buffer_.append(payload);
  while (!buffer_.empty()) {
    const std::optional<LengthPrefix> prefix = DecodeLengthPrefix(buffer_);
    if (!prefix) {
      // No prefix means too few bytes or a bad one. With kMaxLengthPrefixSize bytes at hand it can
      // only be bad, and as the start of the next message is unknown, the whole buffer goes.
      if (buffer_.size() >= kMaxLengthPrefixSize) {
        Problem("invalid length prefix, dropping " +
                base::NumberToString(buffer_.size()) + " bytes");
        buffer_.clear();
      }
      return;
    }
    if (prefix->message_size() > buffer_.size()) return;
    dock_proto::DockResponse response;
    const bool parsed = response.ParseFromArray(
        buffer_.data() + prefix->prefix_size, static_cast<int>(prefix->length));
    response_bytes_ += prefix->message_size();
    // Done before |parsed| is tested, so a message that does not parse is skipped and the loop
    // goes on with the next; left in place, it would be read again for ever.
    buffer_.erase(0, prefix->message_size());
    if (!parsed) {
      Problem("a DockResponse that does not parse");
      continue;
    }
    ++response_count_;
    Note("dock->tablet " + DescribeResponse(response));
    Check(response);
    // Called before the response is stored, so FindReply() does not find it from within the
    // callback.
    if (response_callback_) response_callback_.Run(response);
    if (IsAsync(response.type())) {
      AcknowledgeMetrics(response);
      if (collect_crash_files_) CollectCrashFile(response);
    }
    if (keep_responses_) {
      if (IsAsync(response.type())) {
        // The index that the response gets below, so this must come before the push_back() to
        // responses_. taken_ grows along with events_.
        events_.push_back(responses_.size());
        taken_.push_back(false);
      }
      responses_.push_back(std::move(response));
    }
  }
}

void FakeTablet::Check(const dock_proto::DockResponse& response) {
  if (IsAsync(response.type())) {
    // A message the dock could not send (no host) leaves a gap; the
    // numbers only have to put the series in order.
    uint64_t& last = last_async_sequence_[response.id()];
    // A series starts from 0, so its first number must be at least 1. 1, 2, 5 passes; a second 5
    // is a problem.
    if (response.sequence_number() <= last) {
      Problem("series " + Key(response.id(), response.sequence_number()) +
              " follows seq=" + base::NumberToString(last));
    }
    // Set after a fault too: in 5, 3, 4 only the 3 is reported.
    last = response.sequence_number();
    return;
  }
  const std::pair<std::string, uint64_t> key(response.id(),
                                             response.sequence_number());
  // The first reply erases the entry, so a second one to the same request is reported.
  if (unanswered_.erase(key) == 0) {
    Problem("reply to no unanswered request: " +
            Key(response.id(), response.sequence_number()));
  }
  auto nonce = nonces_.find(key);
  if (nonce != nonces_.end()) {
    CheckAuthentication(response, nonce->second);
    nonces_.erase(nonce);
  }
}

void FakeTablet::CheckAuthentication(const dock_proto::DockResponse& response,
                                     const std::string& nonce) {
  dock_proto::DovrelDockResponse inner;
  // A refusal holds nothing to verify and is no problem here; Check() drops the nonce either way.
  if (response.type() != dock_proto::REQUEST_SUCCESS ||
      !response.vendor_response().UnpackTo(&inner) ||
      !inner.has_authentication_response()) {
    return;
  }
  std::string detail;
  if (VerifyAuthenticationResponse(inner.authentication_response(), nonce,
                                   device_certificate_, &detail)) {
    Note("tablet: authentication verified: " + detail);
  } else {
    Problem("authentication: " + detail);
  }
}

void FakeTablet::AcknowledgeMetrics(const dock_proto::DockResponse& response) {
  dock_proto::DovrelDockResponse inner;
  if (!acknowledge_metrics_ || !response.vendor_response().UnpackTo(&inner) ||
      !inner.has_metrics()) {
    return;
  }
  // The dock answers no metrics status: it is sent without awaiting one.
  const dock_proto::DockRequest acknowledgement =
      MakeMetricsStatus("tablet-ack-" + base::NumberToString(
                                            next_acknowledgement_++),
                        1, inner.metrics().index(), /*success=*/true);
  Note("tablet->dock " + DescribeRequest(acknowledgement));
  std::string bytes;
  SerializeDelimited(acknowledgement, &bytes);
  dockd_->SendData(bytes);
}

void FakeTablet::CollectCrashFile(const dock_proto::DockResponse& response) {
  dock_proto::DovrelDockResponse inner;
  if (!response.vendor_response().UnpackTo(&inner) || !inner.has_crash_file())
    return;
  const dock_proto::CrashFile& chunk = inner.crash_file();
  // Keyed by id and file name, so files whose chunks arrive in turns do not mix.
  std::string& received =
      crash_files_in_progress_[{response.id(), chunk.filename()}];
  // Chunks must follow without gaps: after 100 bytes the next offset is 100. On a mismatch the
  // file is given up, and a later chunk is reported too unless it starts at 0, as it meets an
  // empty entry.
  if (chunk.offset() != received.size()) {
    Problem("crash file " + chunk.filename() + ": a chunk at offset " +
            base::NumberToString(chunk.offset()) + " after " +
            base::NumberToString(received.size()) + " bytes");
    crash_files_in_progress_.erase({response.id(), chunk.filename()});
    return;
  }
  received += chunk.payload();
  if (!chunk.last_chunk()) return;
  Note("tablet: crash file " + chunk.filename() + " received whole, " +
       base::NumberToString(received.size()) + " bytes");
  // Only whole files get here, so TakeCrashFile() does not give out a partial one. |received|
  // refers into the map and must be moved out before its entry is erased.
  crash_files_.emplace_back(chunk.filename(), std::move(received));
  crash_files_in_progress_.erase({response.id(), chunk.filename()});
}

std::optional<std::string> FakeTablet::TakeCrashFile(const std::string& name) {
  for (auto file = crash_files_.begin(); file != crash_files_.end(); ++file) {
    if (file->first != name) continue;
    std::string content = std::move(file->second);
    crash_files_.erase(file);
    return content;
  }
  return std::nullopt;
}

void FakeTablet::Problem(const std::string& text) {
  problems_.push_back(text);
  Note("tablet: PROBLEM " + text);
}

void FakeTablet::Note(const std::string& line) {
  if (transcript_) transcript_->Add(line);
}

}  // namespace ondrel::testing
