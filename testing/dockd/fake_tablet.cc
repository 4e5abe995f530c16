#include "testing/dockd/fake_tablet.h"

#include <optional>

#include "absl/strings/escaping.h"
#include "base/functional/bind.h"
#include "base/strings/string_number_conversions.h"
#include "iot_services/usb_dock/dock_stream.h"

namespace ondrel::testing {
namespace {

bool IsAsync(dock_proto::ResponseType type) {
  return type == dock_proto::ASYNC_SUCCESS || type == dock_proto::ASYNC_ABORT ||
         type == dock_proto::ASYNC_MORE_PENDING;
}

std::string Key(const std::string& id, uint64_t sequence_number) {
  return "id=\"" + absl::CHexEscape(absl::string_view(id.data(), id.size())) +
         "\" seq=" + base::NumberToString(sequence_number);
}

}  // namespace

std::string DescribeRequest(const dock_proto::DockRequest& request) {
  std::string text = "DockRequest " +
                     Key(request.request_id(), request.sequence_number()) +
                     " case=" + base::NumberToString(request.request_case());
  if (request.has_vendor_request())
    text += " vendor=" + request.vendor_request().type_url();
  return text;
}

std::string DescribeResponse(const dock_proto::DockResponse& response) {
  std::string text = "DockResponse " +
                     Key(response.id(), response.sequence_number()) +
                     " type=" + dock_proto::ResponseType_Name(response.type());
  if (response.has_status_message())
    text +=
        " status=\"" +
        absl::CHexEscape(absl::string_view(response.status_message().data(),
                                           response.status_message().size())) +
        "\"";
  if (response.has_vendor_response())
    text += " vendor=" + response.vendor_response().type_url();
  return text;
}

FakeTablet::FakeTablet(FakeDockd* dockd, Transcript* transcript)
    : dockd_(dockd), transcript_(transcript) {
  dockd_->set_data_callback(
      base::BindRepeating(&FakeTablet::OnData, base::Unretained(this)));
}

FakeTablet::~FakeTablet() {
  dockd_->set_data_callback(FakeDockd::DataCallback());
}

void FakeTablet::SendRequest(const dock_proto::DockRequest& request) {
  Note("tablet->dock " + DescribeRequest(request));
  unanswered_.insert({request.request_id(), request.sequence_number()});
  std::string bytes;
  SerializeDelimited(request, &bytes);
  dockd_->SendData(bytes);
}

void FakeTablet::SendStreamBytes(const std::string& bytes) {
  Note("tablet->dock STREAM bytes=" + HexForTranscript(bytes));
  dockd_->SendData(bytes);
}

void FakeTablet::OnData(const std::string& payload) {
  buffer_.append(payload);
  while (!buffer_.empty()) {
    const std::optional<LengthPrefix> prefix = DecodeLengthPrefix(buffer_);
    if (!prefix) {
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
    buffer_.erase(0, prefix->message_size());
    if (!parsed) {
      Problem("a DockResponse that does not parse");
      continue;
    }
    ++response_count_;
    Note("dock->tablet " + DescribeResponse(response));
    Check(response);
    if (response_callback_) response_callback_.Run(response);
    if (keep_responses_) responses_.push_back(std::move(response));
  }
}

void FakeTablet::Check(const dock_proto::DockResponse& response) {
  if (IsAsync(response.type())) {
    uint64_t& last = last_async_sequence_[response.id()];
    if (response.sequence_number() != last + 1) {
      Problem("series " + Key(response.id(), response.sequence_number()) +
              " follows seq=" + base::NumberToString(last));
    }
    last = response.sequence_number();
    return;
  }
  if (unanswered_.erase({response.id(), response.sequence_number()}) == 0) {
    Problem("reply to no unanswered request: " +
            Key(response.id(), response.sequence_number()));
  }
}

void FakeTablet::Problem(const std::string& text) {
  problems_.push_back(text);
  Note("tablet: PROBLEM " + text);
}

void FakeTablet::Note(const std::string& line) {
  if (transcript_) transcript_->Add(line);
}

}  // namespace ondrel::testing
