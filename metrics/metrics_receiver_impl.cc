/*
 * Takes metrics calls from client pipes and passes them to the recorder together with the source
 * of the pipe they came through. Bind works out that source once, from who made the pipe, and
 * either closes the pipe or charges it to the counts; OnPipeClosed gives the charge back. The
 * recording methods check the size of the text or bytes first, drop what is too long, and label
 * the rest with CurrentSource, so a client has no say in how its data is attributed. The pipe
 * table and the counts must change together.
 */
#include "metrics/metrics_receiver_impl.h"

#include <unistd.h>

#include <memory>
#include <optional>
#include <tuple>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "external_mojo/public/cpp/interface_bundle.h"
#include "metrics/service_metrics_recorder.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace ondrel {

namespace metrics_mojom = ::ondrel::iot::metrics::mojom;

MetricsReceiverImpl::MetricsReceiverImpl(InterfaceBundle* bundle,
                                         ServiceMetricsRecorder* recorder)
    : MetricsReceiverImpl(bundle, recorder, PipeLimits()) {}

MetricsReceiverImpl::MetricsReceiverImpl(InterfaceBundle* bundle,
                                         ServiceMetricsRecorder* recorder,
                                         PipeLimits pipe_limits)
    : pipe_limits_(pipe_limits), bundle_(bundle), recorder_(recorder) {
  // Bound weakly because the bundle may still hand over pipes after this object is gone; such a
  // pipe is then dropped without a call.
  bundle_->AddInterface<metrics_mojom::MetricsReceiver>(base::BindRepeating(
      &MetricsReceiverImpl::Bind, weak_factory_.GetWeakPtr()));
  // Bind refuses a pipe beyond |all| itself, so the set never closes one
  // to make room (its idle-longest rule would ignore the bounds above).
  receivers_.set_max_receivers(pipe_limits_.all);
  // Unretained holds here because the receiver set is a member, so its handler cannot outlive this
  // object.
  receivers_.set_disconnect_handler(base::BindRepeating(
      &MetricsReceiverImpl::OnPipeClosed, base::Unretained(this)));
}

MetricsReceiverImpl::~MetricsReceiverImpl() = default;

void MetricsReceiverImpl::Bind(
    mojo::PendingReceiver<metrics_mojom::MetricsReceiver> receiver) {
  if (!receiver.is_valid()) return;
  // The daemon's own loggers make their pipes in this process; any other
  // process is charged by its user, which it cannot shed as it can its id.
  const std::optional<pid_t> maker = mojo::PipeMaker(receiver.pipe());
  const std::optional<uid_t> user = mojo::PipeMakerUser(receiver.pipe());
  // Starts as an unknown process and stays so unless both the process and its user can be told.
  // Pipes without a known maker are counted together under process 0.
  Pipe pipe{EventSource::UnknownProcess(), maker.value_or(0)};
  if (maker == getpid())
    pipe.source = EventSource::Own();
  else if (maker && user)
    pipe.source = EventSource::User(*user);
  if (const std::string refusal = PipeRefusal(pipe); !refusal.empty()) {
    // Closed at once: the pipe goes with |receiver|.
    size_t held_back = 0;
    // Refusals can come in quick succession, so the line is rate limited and the next one written
    // tells how many were held back.
    if (Limiter("pipe").ShouldLog(&held_back)) {
      LOG(WARNING) << "Closing a metrics receiver pipe made by process "
                   << pipe.maker << " (user " << pipe.source.user()
                   << "): " << refusal
                   << base::LogRateLimiter::HeldBack(held_back);
    }
    return;
  }
  // Both steps belong together: the id that Add returns is the key by which OnPipeClosed later
  // finds this same pipe and undoes its charge.
  Charge(pipe, +1);
  pipes_.emplace(receivers_.Add(this, std::move(receiver)), pipe);
}

// Returns the reason to refuse the pipe, or an empty string to admit it. The limits are tried from
// the widest to the narrowest and the first one reached is named. The new pipe is not counted yet,
// hence >=: with a limit of 4, the fifth pipe is refused. Lookups use find so that asking about a
// pipe leaves no entry behind.
std::string MetricsReceiverImpl::PipeRefusal(const Pipe& pipe) const {
  auto most = [](const char* who, size_t count) {
    return "the most pipes for " + std::string(who) + " (" +
           base::NumberToString(count) + ") are bound";
  };
  const PipeLimits& limits = pipe_limits_;
  if (pipes_.size() >= limits.all) return most("all clients", limits.all);
  // The daemon's own pipes count towards the total only; Charge skips them in the same way.
  if (pipe.source.is_own()) return {};
  if (peer_pipes_ >= limits.peers)
    return most("other processes", limits.peers);
  auto source = pipes_per_source_.find(pipe.source.peer_key());
  if (source != pipes_per_source_.end() && source->second >= limits.per_user)
    return most("the processes of its user", limits.per_user);
  auto process = pipes_per_process_.find(pipe.maker);
  if (process != pipes_per_process_.end() &&
      process->second >= limits.per_process)
    return most("its maker", limits.per_process);
  return {};
}

// Called with +1 at binding and -1 at closing, with the same Pipe value both times, so that the
// same keys are stepped up and down.
void MetricsReceiverImpl::Charge(const Pipe& pipe, int delta) {
  if (pipe.source.is_own()) return;
  auto step = [delta](auto& counts, auto key) {
    size_t& count = counts[key];
    count += delta;
    // Adding -1 to an unsigned count of 1 wraps to exactly 0. The entry is then erased, so the
    // maps hold only processes and users with bound pipes and do not grow as clients come and go.
    if (count == 0) counts.erase(key);
  };
  step(pipes_per_process_, pipe.maker);
  step(pipes_per_source_, pipe.source.peer_key());
  peer_pipes_ += delta;
}

// During the disconnect handler the set's current receiver is the pipe that closed. An id without
// an entry is ignored, so no charge is given back twice.
void MetricsReceiverImpl::OnPipeClosed() {
  auto it = pipes_.find(receivers_.current_receiver());
  if (it == pipes_.end()) return;
  Charge(it->second, -1);
  pipes_.erase(it);
}

// Meaningful only while the receiver set is delivering a call. A pipe without an entry is treated
// as an unknown process, never as the daemon itself.
EventSource MetricsReceiverImpl::CurrentSource() const {
  auto it = pipes_.find(receivers_.current_receiver());
  return it == pipes_.end() ? EventSource::UnknownProcess()
                            : it->second.source;
}

// Each kind of refusal has its own limiter, so a flood of one does not silence the lines about
// another. The kinds are fixed words in this file, so the map stays small.
base::LogRateLimiter& MetricsReceiverImpl::Limiter(std::string_view kind) {
  auto it = limiters_.find(kind);
  if (it == limiters_.end()) {
    it = limiters_
             .emplace(std::piecewise_construct, std::forward_as_tuple(kind),
                      std::forward_as_tuple(kRefusalLogInterval))
             .first;
  }
  return it->second;
}

// A false result means the caller must drop the call. The limit is inclusive and counts bytes, and
// the line gives only the size, never the client's text.
bool MetricsReceiverImpl::WithinLimit(const char* method,
                                      const std::string& text, size_t limit) {
  if (text.size() <= limit)
    return true;
  size_t held_back = 0;
  if (Limiter(method).ShouldLog(&held_back)) {
    LOG(ERROR) << "MetricsReceiverImpl::" << method << ": refused "
               << text.size() << " bytes from a metrics client (at most "
               << limit << "); dropped"
               << base::LogRateLimiter::HeldBack(held_back);
  }
  return false;
}

// The length check comes before the verbose line, so an overlong name reaches neither the log nor
// the recorder. The other recording methods keep this order.
void MetricsReceiverImpl::PostHistogram(const std::string& name,
                                        int32_t sample, int32_t min,
                                        int32_t max, int32_t buckets) {
  if (!WithinLimit("PostHistogram", name, kMaxNameLength))
    return;
  VLOG(2) << "MetricsReceiverImpl::PostHistogram : " << name;
  recorder_->RecordHistogramCount(name, sample, min, max, buckets,
                                  CurrentSource());
}

void MetricsReceiverImpl::RecordHistogramTime(const std::string& name,
                                              int32_t sample, int32_t min,
                                              int32_t max, int32_t buckets) {
  if (!WithinLimit("RecordHistogramTime", name, kMaxNameLength))
    return;
  VLOG(2) << "MetricsReceiverImpl::RecordHistogramTime : " << name;
  recorder_->RecordHistogramTime(name, sample, min, max, buckets,
                                 CurrentSource());
}

void MetricsReceiverImpl::PostEnum(const std::string& name, int32_t sample,
                                   int32_t boundary) {
  if (!WithinLimit("PostEnum", name, kMaxNameLength))
    return;
  VLOG(2) << "MetricsReceiverImpl::PostEnum : " << name;
  recorder_->RecordHistogramEnum(name, sample, boundary, CurrentSource());
}

void MetricsReceiverImpl::PostBool(const std::string& name, bool value) {
  if (!WithinLimit("PostBool", name, kMaxNameLength))
    return;
  VLOG(2) << "MetricsReceiverImpl::PostBool : " << name;
  // Recorded as an enumeration with boundary 2: false is sample 0 and true is sample 1.
  recorder_->RecordHistogramEnum(name, value ? 1 : 0, 2, CurrentSource());
}

void MetricsReceiverImpl::PostEvent(const std::string& name) {
  // Plain events have a text limit of their own, unlike the methods that take a name with a
  // number.
  if (!WithinLimit("PostEvent", name, kMaxEventTextLength))
    return;
  VLOG(2) << "MetricsReceiverImpl::PostEvent : " << name;
  recorder_->RecordAction(name, CurrentSource());
}

void MetricsReceiverImpl::PostEventWithValue(const std::string& name,
                                             int32_t value) {
  if (!WithinLimit("PostEventWithValue", name, kMaxNameLength))
    return;
  VLOG(2) << "MetricsReceiverImpl::PostEventWithValue : " << name;
  recorder_->RecordActionWithValue(name, value, CurrentSource());
}

void MetricsReceiverImpl::PostRepeatHistogram(const std::string& name,
                                              int32_t sample, int32_t min,
                                              int32_t max, int32_t buckets,
                                              int32_t count) {
  if (!WithinLimit("PostRepeatHistogram", name, kMaxNameLength))
    return;
  VLOG(2) << "MetricsReceiverImpl::PostRepeatHistogram : " << name;
  recorder_->RecordHistogramCountRepeated(name, sample, min, max, buckets,
                                          count, CurrentSource());
}

void MetricsReceiverImpl::PostQuilloEventProto(const std::string& bytes) {
  // Checked before parsing, so oversized bytes never reach the parser.
  if (!WithinLimit("PostQuilloEventProto", bytes, kMaxEventProtoSize))
    return;
  auto event = std::make_unique<QuilloEventProto>();
  // An event that does not parse is dropped whole; whatever was read of it goes with the pointer.
  if (!event->ParseFromString(bytes)) {
    size_t held_back = 0;
    if (Limiter("parse").ShouldLog(&held_back)) {
      LOG(ERROR) << "Quillo Event Parsing failed."
                 << base::LogRateLimiter::HeldBack(held_back);
    }
    return;
  }
  VLOG(2) << "MetricsReceiverImpl::PostQuilloEventProto : "
          << event->name_digest();
  // Ownership moves to the recorder, so the digest has to be logged before this call.
  recorder_->RecordQuilloEventProto(std::move(event), CurrentSource());
}

void MetricsReceiverImpl::PostSparseHistogram(const std::string& name,
                                              int32_t sample) {
  if (!WithinLimit("PostSparseHistogram", name, kMaxNameLength))
    return;
  VLOG(2) << "MetricsReceiverImpl::PostSparseHistogram : " << name;
  recorder_->RecordHistogramSparse(name, sample, CurrentSource());
}

// Messages on one pipe arrive in order, so the reply tells a client that its earlier calls on this
// pipe have been handled. It says nothing about other pipes.
void MetricsReceiverImpl::Flush(FlushCallback callback) {
  std::move(callback).Run();
}

}  // namespace ondrel
