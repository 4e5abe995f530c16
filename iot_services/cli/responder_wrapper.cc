/*
 * Carries text from a command handler to a tool that asks for it one read at a time. Write and
 * Finish both go through Respond, which moves to the creating sequence, appends to the pending
 * text and answers a parked read at once; OnReadRequest answers from that text or parks its
 * callback. Only the open flag is atomic, so OnReadRequest has to be called on the creating
 * sequence.
 */
#include "iot_services/cli/responder_wrapper.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"

namespace ondrel {

// The streambuf base is declared before the ostream base, so it is already constructed when its
// pointer is passed on.
ResponderWrapper::ResponderWrapper()
    : std::ostream(static_cast<std::streambuf*>(this)),
      task_runner_(base::SequencedTaskRunner::GetCurrentDefault()) {}

ResponderWrapper::~ResponderWrapper() = default;

bool ResponderWrapper::Write(const std::string& text) {
  bool open = open_;
  if (open)
    Respond(text, kMoreOutput);
  return open;
}

bool ResponderWrapper::Finish(bool failed) {
  bool open = open_;
  if (open)
    Respond(std::string(), failed ? kFailed : kFinished);
  return open;
}

void ResponderWrapper::Respond(const std::string& text, int32_t status) {
  if (!task_runner_->RunsTasksInCurrentSequence()) {
    // The bound reference keeps the wrapper alive until the task has run.
    task_runner_->PostTask(
        FROM_HERE_WITH_EXPLICIT_FUNCTION("Respond"),
        base::BindOnce(&ResponderWrapper::Respond, base::WrapRefCounted(this),
                       text, status));
    return;
  }
  if (!open_ || status_ != kMoreOutput)
    return;  // Output after the final status, or after the tool left.
  status_ = status;
  pending_text_ += text;
  // Set even for empty text, since Finish sends only a status and the read must still be answered.
  ready_ = true;
  if (read_callback_)
    OnReadRequest(std::move(read_callback_));
}

void ResponderWrapper::OnReadRequest(
    iot::cli::mojom::ResponseStream::ReadCallback callback) {
  if (!ready_) {
    read_callback_ = std::move(callback);  // Replaces an earlier one.
    return;
  }
  std::string text = std::move(pending_text_);
  pending_text_.clear();
  ready_ = false;
  std::move(callback).Run(text, status_);
}

std::streambuf::int_type ResponderWrapper::overflow(
    std::streambuf::int_type c) {
  using traits = std::streambuf::traits_type;
  // An eof argument carries no character; not_eof reports success without writing.
  if (traits::eq_int_type(c, traits::eof()))
    return traits::not_eof(c);
  Write(std::string(1, traits::to_char_type(c)));
  return c;
}

}  // namespace ondrel
