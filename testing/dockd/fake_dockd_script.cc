/*
 * Reads a script into steps and plays them against a fake dockd and tablet without blocking the
 * sequence. Load() splits lines into words and lets Valid() refuse bad ones, so RunStep() converts
 * words without checking them again. RunNext() runs steps in a loop until one leaves timer_
 * running; when that wait is over, the loop goes on after that step. Steps that wait store a
 * condition in waiting_for_ through Await(), and CheckWait() asks it until it passes, fails or
 * deadline_ is reached. Finish() ends the run and reports the result.
 */
#include "testing/dockd/fake_dockd_script.h"

#include <utility>

#include "base/files/file_path.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "iot_services/usb_dock/link/dockd_frame.h"

namespace ondrel::testing {
namespace {

// A deadline is only noticed at a check, so a wait may end about this much late: with a limit of
// 25 ms the checks come at about 0, 10, 20 and 30 ms, and the last one times out.
constexpr base::TimeDelta kPollInterval = base::Milliseconds(10);

using Progress = FakeDockdScript::Progress;

std::optional<FakeDockd::FrameAnswer> ParseAnswer(const std::string& word) {
  if (word == "ack") return FakeDockd::FrameAnswer::kAck;
  if (word == "nack") return FakeDockd::FrameAnswer::kNack;
  if (word == "withhold") return FakeDockd::FrameAnswer::kWithhold;
  return std::nullopt;
}

// Goes through a wider type so that a number over 16 bits is refused instead of wrapped: 70000
// would otherwise become 4464. |value| is left alone on failure.
bool ParseU16(const std::string& word, uint16_t* value) {
  unsigned parsed = 0;
  if (!base::StringToUint(word, &parsed) || parsed > 0xFFFF) return false;
  *value = static_cast<uint16_t>(parsed);
  return true;
}

// Drops the result of the conversion, because Valid() has put the same word through IsU64() before
// a step can reach RunStep(). I64() relies on IsI64() in the same way.
uint64_t U64(const std::string& word) {
  uint64_t value = 0;
  base::StringToUint64(word, &value);
  return value;
}

int64_t I64(const std::string& word) {
  int64_t value = 0;
  base::StringToInt64(word, &value);
  return value;
}

bool IsU64(const std::string& word) {
  uint64_t value = 0;
  return base::StringToUint64(word, &value);
}

bool IsI64(const std::string& word) {
  int64_t value = 0;
  return base::StringToInt64(word, &value);
}

// The words from |first| on, joined by blanks.
std::string Rest(const std::vector<std::string>& w, size_t first) {
  if (first >= w.size()) return "";
  // Words were split at runs of blanks, so a text typed with two blanks between words is looked
  // for with one.
  return base::JoinString(
      std::vector<std::string>(w.begin() + first, w.end()), " ");
}

bool ValidOtaOptions(const std::vector<std::string>& w) {
  // Options follow the five words "ota-push ID SEQ FILE CHUNK". RunStep() passes over option words
  // it does not know, so a misspelt one must be caught here.
  for (size_t i = 5; i < w.size(); ++i) {
    if (w[i] != "foreground" && w[i] != "fdr" && w[i] != "no-sha1" &&
        w[i] != "wrong-sha1" && w[i] != "unfinished") {
      return false;
    }
  }
  return true;
}

}  // namespace

FakeDockdScript::FakeDockdScript(FakeDockd* dockd, FakeTablet* tablet,
                                 Transcript* transcript,
                                 HostActions* host_actions)
    : dockd_(dockd),
      tablet_(tablet),
      transcript_(transcript),
      host_actions_(host_actions) {}

FakeDockdScript::~FakeDockdScript() = default;

// Each word that RunStep() converts or dereferences must be checked here, since RunStep() reads by
// position and does not test the words again. A new step needs a branch in both. |w| holds at
// least one word, as Load() skips blank lines.
bool FakeDockdScript::Valid(const std::vector<std::string>& w) {
  const std::string& verb = w[0];
  const size_t n = w.size();
  uint16_t u16 = 0;
  std::string bytes;
  if (verb == "wait" || verb == "limit" || verb == "dockd-restart")
    return n == 2 && IsI64(w[1]);
  if (verb == "await-connection" || verb == "await-disconnection")
    return n == 1 || (n == 2 && IsI64(w[1]));
  if (verb == "await-responses")
    return (n == 2 || n == 3) && IsU64(w[1]) && (n == 2 || IsI64(w[2]));
  if (verb == "link")
    return n == 2 && (w[1] == "up" || w[1] == "down" || w[1] == "resumed" ||
                      ParseU16(w[1], &u16));
  // Builds the request only to learn whether the kind is known; RunStep() dereferences the result
  // of the same call.
  if (verb == "request")
    return n == 4 && IsU64(w[2]) && MakeRequest(w[3], "", 0).has_value();
  if (verb == "status") return n == 4 && IsU64(w[2]) && IsU64(w[3]);
  if (verb == "configure")
    return n == 5 && IsU64(w[2]) &&
           MakeConfigurationSetRequest("", 0, w[3], w[4]).has_value();
  if (verb == "authenticate" || verb == "feedback")
    return n == 4 && IsU64(w[2]);
  if (verb == "set-time")
    return (n == 4 || n == 5) && IsU64(w[2]) && IsI64(w[3]);
  if (verb == "ota-push")
    return n >= 5 && IsU64(w[2]) && IsU64(w[4]) && ValidOtaOptions(w);
  if (verb == "dcs-push") return n == 5 && IsU64(w[2]) && IsU64(w[4]);
  if (verb == "acknowledge-metrics") return n == 2 && (w[1] == "on" || w[1] == "off");
  if (verb == "expect-reply") {
    dock_proto::ResponseType type;
    return n >= 4 && IsU64(w[2]) && dock_proto::ResponseType_Parse(w[3], &type);
  }
  if (verb == "expect-event" || verb == "expect-event-any") return n >= 2;
  if (verb == "expect-crash-file") return n == 3;
  if (verb == "stream" || verb == "packet")
    return n == 2 && base::HexStringToString(w[1], &bytes);
  if (verb == "answer")
    return n == 3 && ParseU16(w[1], &u16) && ParseAnswer(w[2]).has_value();
  if (verb == "default-answer") return n == 2 && ParseAnswer(w[1]).has_value();
  if (verb == "release")
    return n == 3 && (w[1] == "all" || ParseU16(w[1], &u16)) &&
           (w[2] == "ack" || w[2] == "nack");
  if (verb == "drop" || verb == "expect-no-problems" || verb == "quit")
    return n == 1;
  // Built-in verbs returned above, so a program can add verbs but not change these, and a
  // malformed built-in step is not passed to it. Without host actions an unknown verb is refused.
  return host_actions_ && host_actions_->Knows(w);
}

bool FakeDockdScript::Load(const std::string& text, std::string* error) {
  steps_.clear();
  int line_number = 0;
  // SPLIT_WANT_ALL keeps empty lines, so that |line_number| counts as an editor does: in "# x",
  // "", "fly" the bad line is number 3.
  for (const std::string& line : base::SplitString(
           text, "\n", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL)) {
    ++line_number;
    std::string_view trimmed = base::TrimWhitespaceASCII(line, base::TRIM_ALL);
    // '#' opens a comment only at the start of a line; in "link up # now" it is a word, and the
    // step is refused for its word count.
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
  // A step that must pause leaves timer_ running, which ends the loop; one that waits for a
  // condition also leaves waiting_for_ set. An await that is met at once leaves neither, and the
  // next step runs in the same loop.
  while (next_step_ < steps_.size() && !waiting_for_ && !timer_.IsRunning()) {
    // Moves on before the step runs, so that the call that resumes the script starts with the
    // following step.
    const Step& step = steps_[next_step_++];
    if (step.words[0] == "quit") break;
    if (!RunStep(step)) {
      Finish(false);
      return;
    }
  }
  // The last step may still be waiting although none is left to start; the timer's call then
  // finishes the run.
  if (waiting_for_ || timer_.IsRunning()) return;
  Finish(true);
}

bool FakeDockdScript::RunStep(const Step& step) {
  const std::vector<std::string>& w = step.words;
  const std::string& verb = w[0];
  Note("script: line " + base::NumberToString(step.line) + ": " +
       base::JoinString(w, " "));
  if (verb == "wait") {
    timer_.Start(
        FROM_HERE, base::Milliseconds(I64(w[1])),
        base::BindOnce(&FakeDockdScript::RunNext, weak_factory_.GetWeakPtr()));
  } else if (verb == "limit") {
    limit_ = base::Milliseconds(I64(w[1]));
  } else if (verb == "await-connection" || verb == "await-disconnection") {
    // The time given with the step holds for it alone. Await() turns limit_ into deadline_ at
    // once, so the old value can be put back while the wait still goes on.
    const base::TimeDelta saved = limit_;
    limit_ = w.size() == 2 ? base::Milliseconds(I64(w[1])) : kDefaultLimit;
    const bool result = Await(base::BindRepeating(
        [](FakeDockd* dockd, bool connected) {
          return dockd->connected() == connected ? Progress::kPassed
                                                 : Progress::kRunning;
        },
        dockd_, verb == "await-connection"));
    limit_ = saved;
    return result;
  } else if (verb == "await-responses") {
    const base::TimeDelta saved = limit_;
    limit_ = w.size() == 3 ? base::Milliseconds(I64(w[2])) : kDefaultLimit;
    const bool result = Await(base::BindRepeating(
        [](FakeTablet* tablet, uint64_t count) {
          return tablet->response_count() >= count ? Progress::kPassed
                                                   : Progress::kRunning;
        },
        tablet_, U64(w[1])));
    limit_ = saved;
    return result;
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
    // Splitting never yields an empty word, so "-" stands for an empty id here; the other request
    // steps pass their id word on as it is.
    tablet_->SendRequest(*MakeRequest(w[3], w[1] == "-" ? "" : w[1], U64(w[2])));
  } else if (verb == "status") {
    tablet_->SendRequest(MakeStatusRequest(w[1], U64(w[2]), U64(w[3])));
  } else if (verb == "authenticate") {
    tablet_->SendRequest(MakeAuthenticationRequest(w[1], U64(w[2]), w[3]));
  } else if (verb == "set-time") {
    tablet_->SendRequest(MakeSetTimeRequest(w[1], U64(w[2]), I64(w[3]),
                                            w.size() == 5 ? w[4] : ""));
  } else if (verb == "configure") {
    tablet_->SendRequest(
        *MakeConfigurationSetRequest(w[1], U64(w[2]), w[3], w[4]));
  } else if (verb == "feedback") {
    tablet_->SendRequest(MakeFeedbackRequest(w[1], U64(w[2]), w[3]));
  } else if (verb == "ota-push" || verb == "dcs-push") {
    std::string file;
    // Read when the step runs, not at load, so earlier steps may still bring the file about. An
    // unreadable file fails the script.
    if (!base::ReadFileToString(base::FilePath(w[3]), &file)) {
      Note("script: cannot read " + w[3]);
      return false;
    }
    if (verb == "dcs-push") {
      SendAll(MakeDcsPushRequests(w[1], U64(w[2]), file, U64(w[4])));
    } else {
      OtaPushOptions options;
      for (size_t i = 5; i < w.size(); ++i) {
        if (w[i] == "foreground") options.foreground = true;
        if (w[i] == "fdr") options.perform_fdr = true;
        if (w[i] == "no-sha1") options.with_sha1 = false;
        if (w[i] == "wrong-sha1") options.wrong_sha1 = true;
        if (w[i] == "unfinished") options.unfinished = true;
      }
      SendAll(MakeOtaPushRequests(w[1], U64(w[2]), file, U64(w[4]), options));
    }
  } else if (verb == "acknowledge-metrics") {
    tablet_->set_acknowledge_metrics(w[1] == "on");
  } else if (verb == "expect-reply") {
    // Unretained(this) holds because waiting_for_, which keeps the callback, is a member and goes
    // with the script.
    return Await(base::BindRepeating(&FakeDockdScript::CheckReply,
                                     base::Unretained(this), w[1], U64(w[2]),
                                     w[3], Rest(w, 4)));
  } else if (verb == "expect-event" || verb == "expect-event-any") {
    // The condition has an effect: it takes the event it finds. Once it has passed, CheckWait()
    // must not run it again, or it could use up a second event.
    return Await(base::BindRepeating(
        [](FakeTablet* tablet, bool in_order, const std::string& vendor_case,
           const std::string& text) {
          const bool taken =
              in_order ? tablet->TakeEvent(vendor_case, text)
                       : tablet->TakeEventInAnyOrder(vendor_case, text);
          return taken ? Progress::kPassed : Progress::kRunning;
        },
        tablet_, verb == "expect-event", w[1], Rest(w, 2)));
  } else if (verb == "expect-crash-file") {
    std::string expected;
    if (!base::ReadFileToString(base::FilePath(w[2]), &expected)) {
      Note("script: cannot read " + w[2]);
      return false;
    }
    return Await(base::BindRepeating(&FakeDockdScript::CheckCrashFile,
                                     base::Unretained(this), w[1],
                                     std::move(expected)));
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
    std::vector<uint16_t> sequences;
    if (w[1] == "all") {
      // A copy, so the loop below walks its own list while AnswerWithheld() runs.
      sequences = dockd_->withheld();
    } else {
      sequences.resize(1);
      ParseU16(w[1], &sequences[0]);
    }
    for (uint16_t sequence : sequences)
      dockd_->AnswerWithheld(sequence, w[2] == "ack");
  } else if (verb == "drop") {
    dockd_->DropConnection();
  } else if (verb == "dockd-restart") {
    const base::FilePath path = dockd_->path();
    dockd_->StopListening();
    // The same timer as for "wait", so that RunNext() holds back the following steps until dockd
    // listens again. A weak pointer passed to a lambda as a plain argument does not cancel the
    // call, so the lambda has to test |script| itself.
    timer_.Start(FROM_HERE, base::Milliseconds(I64(w[1])),
                 base::BindOnce(
                     [](base::WeakPtr<FakeDockdScript> script,
                        const base::FilePath& path) {
                       if (!script) return;
                       if (!script->dockd_->Listen(path)) {
                         script->Finish(false);
                         return;
                       }
                       script->RunNext();
                     },
                     weak_factory_.GetWeakPtr(), path));
  } else if (verb == "expect-no-problems") {
    if (!tablet_->problems().empty()) {
      Note("script: the tablet found " +
           base::NumberToString(tablet_->problems().size()) + " problem(s)");
      return false;
    }
  } else {
    // Only words that host_actions_->Knows() accepted come here, so the pointer is not null. The
    // first Poll() comes directly after Start(), and an action that has ended by then costs no
    // delay.
    host_actions_->Start(w);
    return Await(base::BindRepeating(&HostActions::Poll,
                                     base::Unretained(host_actions_)));
  }
  return true;
}

void FakeDockdScript::SendAll(
    const std::vector<dock_proto::DockRequest>& requests) {
  for (const dock_proto::DockRequest& request : requests)
    tablet_->SendRequest(request);
}

Progress FakeDockdScript::CheckReply(const std::string& id,
                                     uint64_t sequence_number,
                                     const std::string& type,
                                     const std::string& text) {
  const dock_proto::DockResponse* reply =
      tablet_->FindReply(id, sequence_number);
  // No reply yet means go on waiting, but the first reply with this id and number settles the
  // step: a wrong type or text fails at once, without using up the time limit.
  if (!reply) return Progress::kRunning;
  const std::string description = DescribeResponse(*reply);
  if (dock_proto::ResponseType_Name(reply->type()) != type ||
      description.find(text) == std::string::npos) {
    Note("script: expected " + type + (text.empty() ? "" : " with " + text) +
         ", got " + description);
    return Progress::kFailed;
  }
  return Progress::kPassed;
}

Progress FakeDockdScript::CheckCrashFile(const std::string& name,
                                         const std::string& expected) {
  const std::optional<std::string> received = tablet_->TakeCrashFile(name);
  if (!received) return Progress::kRunning;
  if (*received == expected) return Progress::kPassed;
  Note("script: crash file " + name + " came with " +
       base::NumberToString(received->size()) + " bytes, not the " +
       base::NumberToString(expected.size()) + " stored");
  return Progress::kFailed;
}

// True does not mean that the condition is met: it may be pending, and RunNext() tells the two
// apart by waiting_for_.
bool FakeDockdScript::Await(base::RepeatingCallback<Progress()> condition) {
  waiting_for_ = std::move(condition);
  deadline_ = base::TimeTicks::Now() + limit_;
  return CheckWait();
}

bool FakeDockdScript::CheckWait() {
  // Asked before the deadline is looked at, so that a limit of 0 still gives one check:
  // "await-responses 0 0" passes, while "await-connection 0" without a dock times out at once.
  const Progress progress = waiting_for_.Run();
  if (progress != Progress::kRunning) {
    waiting_for_.Reset();
    return progress == Progress::kPassed;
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
  // While the condition is still open, CheckWait() has started the timer anew, and RunNext()
  // returns without starting a step.
  RunNext();
}

void FakeDockdScript::Finish(bool success) {
  timer_.Stop();
  waiting_for_.Reset();
  Note(success ? "script: done" : "script: FAILED");
  // Moving done_ out leaves it empty, so it runs once for each Run(). It comes last: no member is
  // used here after the caller has been told.
  if (done_) std::move(done_).Run(success);
}

void FakeDockdScript::Note(const std::string& line) {
  if (transcript_) transcript_->Add(line);
}

}  // namespace ondrel::testing
