#include "testing/dockd/fake_dockd_script.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "google/protobuf/timestamp.pb.h"
#include "iot_services/usb_dock/dockd_frame.h"
#include "protos/dovrel_dock.pb.h"

namespace ondrel::testing {
namespace {

constexpr base::TimeDelta kPollInterval = base::TimeDelta::FromMilliseconds(10);
constexpr int64_t kDefaultWaitMs = 10000;

dock_proto::DockRequest WithVendor(const dock_proto::DovrelDockRequest& inner) {
  dock_proto::DockRequest request;
  request.mutable_vendor_request()->PackFrom(inner);
  return request;
}

std::optional<FakeDockd::FrameAnswer> ParseAnswer(const std::string& word) {
  if (word == "ack") return FakeDockd::FrameAnswer::kAck;
  if (word == "nack") return FakeDockd::FrameAnswer::kNack;
  if (word == "withhold") return FakeDockd::FrameAnswer::kWithhold;
  return std::nullopt;
}

bool ParseU16(const std::string& word, uint16_t* value) {
  unsigned parsed = 0;
  if (!base::StringToUint(word, &parsed) || parsed > 0xFFFF) return false;
  *value = static_cast<uint16_t>(parsed);
  return true;
}

// Checks a step's words without running it.
bool Valid(const std::vector<std::string>& w) {
  const std::string& verb = w[0];
  const size_t n = w.size();
  uint16_t u16 = 0;
  int64_t i64 = 0;
  uint64_t u64 = 0;
  std::string bytes;
  if (verb == "wait") return n == 2 && base::StringToInt64(w[1], &i64);
  if (verb == "await-connection")
    return n == 1 || (n == 2 && base::StringToInt64(w[1], &i64));
  if (verb == "await-responses")
    return (n == 2 || n == 3) && base::StringToUint64(w[1], &u64) &&
           (n == 2 || base::StringToInt64(w[2], &i64));
  if (verb == "link")
    return n == 2 && (w[1] == "up" || w[1] == "down" || w[1] == "resumed" ||
                      ParseU16(w[1], &u16));
  if (verb == "request")
    return n == 4 && base::StringToUint64(w[2], &u64) &&
           MakeRequest(w[3], "", 0).has_value();
  if (verb == "stream" || verb == "packet")
    return n == 2 && base::HexStringToString(w[1], &bytes);
  if (verb == "answer")
    return n == 3 && ParseU16(w[1], &u16) && ParseAnswer(w[2]).has_value();
  if (verb == "default-answer") return n == 2 && ParseAnswer(w[1]).has_value();
  if (verb == "release")
    return n == 3 && ParseU16(w[1], &u16) && (w[2] == "ack" || w[2] == "nack");
  if (verb == "drop" || verb == "expect-no-problems" || verb == "quit")
    return n == 1;
  return false;
}

}  // namespace

const std::vector<std::string>& RequestKinds() {
  static const std::vector<std::string> kinds = {
      "status",
      "system_information",
      "set_timestamp",
      "empty",
      "listening",
      "listening_internet",
      "connection_listening",
      "connection_listening_internet_authenticated",
      "configuration_request",
      "identity",
      "ota_state",
      "dcs_status",
      "dovrel_status",
      "feedback",
      "foreign"};
  return kinds;
}

std::optional<dock_proto::DockRequest> MakeRequest(const std::string& kind,
                                                   const std::string& id,
                                                   uint64_t sequence_number) {
  dock_proto::DockRequest request;
  dock_proto::DovrelDockRequest inner;
  if (kind == "status") {
    request.mutable_status_request();
  } else if (kind == "system_information") {
    request.mutable_system_information_request();
  } else if (kind == "set_timestamp") {
    request.mutable_set_timestamp()->mutable_target_time()->set_seconds(
        1700000000);
  } else if (kind == "empty") {
  } else if (kind == "listening") {
    inner.set_host_connection_status(dock_proto::CONNECTION_LISTENING);
    request = WithVendor(inner);
  } else if (kind == "listening_internet") {
    inner.set_host_connection_status(
        dock_proto::CONNECTION_LISTENING_AND_INTERNET);
    request = WithVendor(inner);
  } else if (kind == "connection_listening") {
    inner.mutable_connection_status()->set_host_connection_status(
        dock_proto::CONNECTION_LISTENING);
    request = WithVendor(inner);
  } else if (kind == "connection_listening_internet_authenticated") {
    inner.mutable_connection_status()->set_host_connection_status(
        dock_proto::CONNECTION_LISTENING_AND_INTERNET);
    inner.mutable_connection_status()->set_authenticated(true);
    request = WithVendor(inner);
  } else if (kind == "configuration_request") {
    inner.mutable_dovrel_configuration_request();
    request = WithVendor(inner);
  } else if (kind == "identity") {
    inner.mutable_dock_identity_request();
    request = WithVendor(inner);
  } else if (kind == "ota_state") {
    inner.mutable_ota_state_request();
    request = WithVendor(inner);
  } else if (kind == "dcs_status") {
    inner.mutable_dcs_status_request();
    request = WithVendor(inner);
  } else if (kind == "dovrel_status") {
    inner.mutable_dovrel_status_request();
    request = WithVendor(inner);
  } else if (kind == "feedback") {
    // The request id doubles as the feedback id.
    inner.mutable_feedback_request()->set_feedback_uuid(id);
    request = WithVendor(inner);
  } else if (kind == "foreign") {
    google::protobuf::Timestamp foreign;
    foreign.set_seconds(1);
    request.mutable_vendor_request()->PackFrom(foreign);
  } else {
    return std::nullopt;
  }
  request.set_request_id(id);
  request.set_sequence_number(sequence_number);
  return request;
}

FakeDockdScript::FakeDockdScript(FakeDockd* dockd, FakeTablet* tablet,
                                 Transcript* transcript)
    : dockd_(dockd), tablet_(tablet), transcript_(transcript) {}

FakeDockdScript::~FakeDockdScript() = default;

bool FakeDockdScript::Load(const std::string& text, std::string* error) {
  steps_.clear();
  int line_number = 0;
  for (const std::string& line : base::SplitString(
           text, "\n", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL)) {
    ++line_number;
    std::string_view trimmed = base::TrimWhitespaceASCII(line, base::TRIM_ALL);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    Step step;
    step.line = line_number;
    step.words = base::SplitString(trimmed, " \t", base::TRIM_WHITESPACE,
                                   base::SPLIT_WANT_NONEMPTY);
    if (!Valid(step.words)) {
      *error = "line " + base::NumberToString(line_number) +
               ": cannot read \"" + std::string(trimmed) + "\"";
      return false;
    }
    steps_.push_back(std::move(step));
  }
  return true;
}

void FakeDockdScript::Run(base::OnceCallback<void(bool)> done) {
  done_ = std::move(done);
  next_step_ = 0;
  RunNext();
}

void FakeDockdScript::RunNext() {
  while (next_step_ < steps_.size() && !waiting_for_ && !timer_.IsRunning()) {
    const Step& step = steps_[next_step_++];
    if (step.words[0] == "quit") break;
    if (!RunStep(step)) {
      Finish(false);
      return;
    }
  }
  if (waiting_for_ || timer_.IsRunning()) return;
  Finish(true);
}

bool FakeDockdScript::RunStep(const Step& step) {
  const std::vector<std::string>& w = step.words;
  const std::string& verb = w[0];
  Note("script: line " + base::NumberToString(step.line) + ": " +
       base::JoinString(w, " "));
  int64_t ms = 0;
  if (verb == "wait") {
    base::StringToInt64(w[1], &ms);
    timer_.Start(
        FROM_HERE, base::TimeDelta::FromMilliseconds(ms),
        base::BindOnce(&FakeDockdScript::RunNext, weak_factory_.GetWeakPtr()));
  } else if (verb == "await-connection" || verb == "await-responses") {
    ms = kDefaultWaitMs;
    if (verb == "await-connection") {
      if (w.size() == 2) base::StringToInt64(w[1], &ms);
      waiting_for_ = base::BindRepeating(
          [](FakeDockd* dockd) { return dockd->connected(); }, dockd_);
    } else {
      uint64_t count = 0;
      base::StringToUint64(w[1], &count);
      if (w.size() == 3) base::StringToInt64(w[2], &ms);
      waiting_for_ = base::BindRepeating(
          [](FakeTablet* tablet, uint64_t count) {
            return tablet->response_count() >= count;
          },
          tablet_, count);
    }
    deadline_ = base::TimeTicks::Now() + base::TimeDelta::FromMilliseconds(ms);
    return CheckWait();
  } else if (verb == "link") {
    uint16_t status = 0;
    if (w[1] == "up")
      status = kDockdLinkUp;
    else if (w[1] == "down")
      status = kDockdLinkDown;
    else if (w[1] == "resumed")
      status = kDockdLinkResumed;
    else
      ParseU16(w[1], &status);
    dockd_->SendLinkStatus(status);
  } else if (verb == "request") {
    uint64_t sequence_number = 0;
    base::StringToUint64(w[2], &sequence_number);
    tablet_->SendRequest(
        *MakeRequest(w[3], w[1] == "-" ? "" : w[1], sequence_number));
  } else if (verb == "stream") {
    std::string bytes;
    base::HexStringToString(w[1], &bytes);
    tablet_->SendStreamBytes(bytes);
  } else if (verb == "packet") {
    std::string bytes;
    base::HexStringToString(w[1], &bytes);
    dockd_->SendPacket(bytes, "scripted");
  } else if (verb == "answer") {
    uint16_t sequence = 0;
    ParseU16(w[1], &sequence);
    dockd_->SetAnswerForFrame(sequence, *ParseAnswer(w[2]));
  } else if (verb == "default-answer") {
    dockd_->set_default_answer(*ParseAnswer(w[1]));
  } else if (verb == "release") {
    uint16_t sequence = 0;
    ParseU16(w[1], &sequence);
    dockd_->AnswerWithheld(sequence, w[2] == "ack");
  } else if (verb == "drop") {
    dockd_->DropConnection();
  } else if (verb == "expect-no-problems") {
    if (!tablet_->problems().empty()) {
      Note("script: the tablet found " +
           base::NumberToString(tablet_->problems().size()) + " problem(s)");
      return false;
    }
  }
  return true;
}

bool FakeDockdScript::CheckWait() {
  if (waiting_for_.Run()) {
    waiting_for_.Reset();
    return true;
  }
  if (base::TimeTicks::Now() >= deadline_) {
    Note("script: timed out waiting");
    waiting_for_.Reset();
    return false;
  }
  timer_.Start(
      FROM_HERE, kPollInterval,
      base::BindOnce(&FakeDockdScript::Poll, weak_factory_.GetWeakPtr()));
  return true;
}

void FakeDockdScript::Poll() {
  if (!CheckWait()) {
    Finish(false);
    return;
  }
  RunNext();
}

void FakeDockdScript::Finish(bool success) {
  timer_.Stop();
  Note(success ? "script: done" : "script: FAILED");
  if (done_) std::move(done_).Run(success);
}

void FakeDockdScript::Note(const std::string& line) {
  if (transcript_) transcript_->Add(line);
}

}  // namespace ondrel::testing
