#include "iot_services/usb_dock/link/dockd_connector_impl.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "base/strings/stringprintf.h"
#include "iot_services/usb_dock/link/dockd_frame.h"

namespace ondrel {
namespace {

using State = DockdConnectorImpl::State;
using Event = DockdConnectorImpl::Event;
using Transition = DockdConnectorImpl::Transition;

struct Row {
  State state;
  Event event;
  State next;
  Transition transition;
};

// Every allowed {state, event}; any other pair is a programming error.
constexpr std::array<Row, 16> kTransitions = {{
    {State::kInit, Event::kStart, State::kDisconnected,
     Transition::kScheduleRetry},
    // A connector stopped without ever being started (its owner torn down
    // early) has nothing to undo.
    {State::kInit, Event::kStop, State::kInit, Transition::kNone},
    {State::kInit, Event::kException, State::kInit,
     Transition::kHaltAndCatchFire},
    {State::kDisconnected, Event::kStart, State::kDisconnected,
     Transition::kScheduleRetry},
    {State::kDisconnected, Event::kStop, State::kDisconnected,
     Transition::kNone},
    {State::kDisconnected, Event::kConnectSuccess, State::kConnected,
     Transition::kEnableCanReadEvent},
    {State::kDisconnected, Event::kConnectFailed, State::kDisconnected,
     Transition::kScheduleRetry},
    {State::kDisconnected, Event::kException, State::kDisconnected,
     Transition::kExceptionToDisconnected},
    {State::kConnected, Event::kStop, State::kDisconnected, Transition::kNone},
    {State::kConnected, Event::kWriteBufferFull, State::kWriteBlocked,
     Transition::kEnableCanWriteEvent},
    {State::kConnected, Event::kEof, State::kDisconnected,
     Transition::kScheduleRetry},
    {State::kConnected, Event::kException, State::kDisconnected,
     Transition::kExceptionToDisconnected},
    {State::kWriteBlocked, Event::kStop, State::kDisconnected,
     Transition::kNone},
    {State::kWriteBlocked, Event::kEof, State::kDisconnected,
     Transition::kScheduleRetry},
    {State::kWriteBlocked, Event::kCanWrite, State::kConnected,
     Transition::kDisableCanWriteEvent},
    {State::kWriteBlocked, Event::kException, State::kDisconnected,
     Transition::kExceptionToDisconnected},
}};

}  // namespace

// static
base::ScopedFD DockdConnectorImpl::ConnectToSocketAt(const std::string& path) {
  base::ScopedFD fd(HANDLE_EINTR(socket(AF_UNIX, SOCK_SEQPACKET, 0)));
  if (!fd.is_valid()) PLOG(FATAL) << "Unable to create a socket.";
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  if (HANDLE_EINTR(connect(fd.get(), reinterpret_cast<sockaddr*>(&address),
                           sizeof(address))) != 0) {
    PLOG(ERROR) << "Unable to connect to the dockd socket";
    return base::ScopedFD();
  }
  return fd;
}

// static
const char* DockdConnectorImpl::StateName(State state) {
  switch (state) {
    case State::kInit:
      return "State::Init";
    case State::kDisconnected:
      return "State::Disconnected";
    case State::kConnected:
      return "State::Connected";
    case State::kWriteBlocked:
      return "State::WriteBlocked";
  }
  return "UnknownState";
}

// static
const char* DockdConnectorImpl::EventName(Event event) {
  switch (event) {
    case Event::kStart:
      return "Event::Start";
    case Event::kStop:
      return "Event::Stop";
    case Event::kConnectSuccess:
      return "Event::ConnectSuccess";
    case Event::kConnectFailed:
      return "Event::ConnectFailed";
    case Event::kWriteBufferFull:
      return "Event::WriteBufferFull";
    case Event::kEof:
      return "Event::Eof";
    case Event::kCanWrite:
      return "Event::CanWrite";
    case Event::kException:
      return "Event::Exception";
  }
  return "UnknownEvent";
}

// static
const char* DockdConnectorImpl::TransitionName(Transition transition) {
  switch (transition) {
    case Transition::kNone:
      return "Transition::None";
    case Transition::kScheduleRetry:
      return "Transition::ScheduleRetry";
    case Transition::kEnableCanReadEvent:
      return "Transition::EnableCanReadEvent";
    case Transition::kEnableCanWriteEvent:
      return "Transition::EnableCanWriteEvent";
    case Transition::kDisableCanWriteEvent:
      return "Transition::DisableCanWriteEvent";
    case Transition::kExceptionToDisconnected:
      return "Transition::ExceptionToDisconnected";
    case Transition::kHaltAndCatchFire:
      return "Transition::HaltAndCatchFire";
  }
  return "UnknownTransition";
}

DockdConnectorImpl::DockdConnectorImpl()
    : DockdConnectorImpl(SocketFactory()) {}

DockdConnectorImpl::DockdConnectorImpl(SocketFactory socket_factory)
    : task_runner_(base::SequencedTaskRunner::GetCurrentDefault()),
      socket_factory_(std::move(socket_factory)) {}

DockdConnectorImpl::~DockdConnectorImpl() = default;

bool DockdConnectorImpl::CalledOnValidSequence() const {
  return task_runner_->RunsTasksInCurrentSequence();
}

void DockdConnectorImpl::Start(DataCallback data_callback,
                               ConnectionCallback connection_callback) {
  CHECK(data_callback);
  CHECK(connection_callback);
  data_callback_ = std::move(data_callback);
  connection_callback_ = std::move(connection_callback);
  // A start begins afresh: the first attempt goes out at once.
  backoff_.OnSuccess();
  HandleEvent(Event::kStart);
}

void DockdConnectorImpl::Stop() {
  Reset();
  HandleEvent(Event::kStop);
}

void DockdConnectorImpl::HandleEvent(Event event) {
  State next = state_;
  Transition transition = Transition::kHaltAndCatchFire;
  bool found = false;
  for (const Row& row : kTransitions) {
    if (row.state == state_ && row.event == event) {
      next = row.next;
      transition = row.transition;
      found = true;
      break;
    }
  }
  if (!found) {
    LOG(ERROR) << "Invalid event for state. state=" << StateName(state_)
               << ", event=" << EventName(event);
  }
  LOG(INFO) << "DockdConnector FSM. s0=" << StateName(state_)
            << ", ev=" << EventName(event) << ", s1=" << StateName(next)
            << ", trans=" << TransitionName(transition);
  if (transition == Transition::kHaltAndCatchFire) {
    LOG(FATAL) << "Unrecoverable error in DockdConnector. s0="
               << StateName(state_) << "ev=" << EventName(event)
               << "s1=" << StateName(next);
  }
  RunTransition(transition);
  state_ = next;
}

void DockdConnectorImpl::RunTransition(Transition transition) {
  switch (transition) {
    case Transition::kNone:
    case Transition::kHaltAndCatchFire:
      break;
    case Transition::kScheduleRetry:
      TransitionScheduleRetry();
      break;
    case Transition::kEnableCanReadEvent:
      StartReading();
      break;
    case Transition::kEnableCanWriteEvent:
      write_watcher_ = base::FileDescriptorWatcher::WatchWritable(
          socket_.get(),
          base::BindRepeating(&DockdConnectorImpl::OnCanWrite,
                              weak_factory_.GetWeakPtr()));
      break;
    case Transition::kDisableCanWriteEvent:
      write_watcher_.reset();
      break;
    case Transition::kExceptionToDisconnected:
      Reset();
      TransitionScheduleRetry();
      break;
  }
}

void DockdConnectorImpl::TransitionScheduleRetry() {
  // At once after a start or a connection that carried frames; a refused
  // attempt, or a connection dockd ended before it sent anything, waits
  // longer each time. A zero delay still posts: the attempt never runs
  // inside the state machine's step.
  const base::TimeDelta delay = backoff_.OnFailure();
  Reset();
  retry_timer_.Start(FROM_HERE, delay,
                     base::BindOnce(&DockdConnectorImpl::Connect,
                                    weak_factory_.GetWeakPtr()));
}

void DockdConnectorImpl::Connect() {
  backoff_.OnConnecting();
  base::ScopedFD fd = socket_factory_ ? socket_factory_.Run()
                                      : ConnectToSocketAt(kDockdSocketPath);
  if (fd.is_valid()) {
    const int flags = HANDLE_EINTR(fcntl(fd.get(), F_GETFL));
    if (flags < 0 ||
        HANDLE_EINTR(fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK)) < 0) {
      PLOG(ERROR) << "Unable to set socket in non-blocking mode.";
    }
  }
  socket_ = std::move(fd);
  if (!socket_.is_valid()) {
    HandleEvent(Event::kConnectFailed);
    return;
  }
  malformed_logged_.reset();
  HandleEvent(Event::kConnectSuccess);
}

void DockdConnectorImpl::Send(std::string data, SendDoneCallback done) {
  if (data.empty()) {
    std::move(done).Run(true);
    return;
  }
  if (!socket_.is_valid()) {
    LOG(WARNING) << "Unable to Send() without a connection to dockd";
    std::move(done).Run(false);
    return;
  }
  // The byte limit keeps far fewer frames than there are numbers waiting
  // for answers, so the numbers run out only behind a send that dockd
  // never answered while it answered the later ones: that send will not
  // be answered any more, and every send would be refused until the
  // router's time-out. The link is reset at once instead, which fails
  // what is pending as the time-out does.
  const size_t frame_count =
      (data.size() + kDockdMaxFramePayload - 1) / kDockdMaxFramePayload;
  if (!ack_tracker_.HasRoomFor(frame_count)) {
    size_t held_back;
    if (numbers_ran_out_log_.ShouldLog(&held_back)) {
      LOG(ERROR) << "Unable to Send(): too many frames await acknowledgement "
                    "from dockd"
                 << base::LogRateLimiter::HeldBack(held_back);
    }
    // Reset first: a completion that sends again meets no connection
    // rather than the numbers still taken.
    HandleEvent(Event::kException);
    std::move(done).Run(false);
    return;
  }
  uint16_t first = 0;
  uint16_t last = 0;
  for (size_t offset = 0; offset < data.size();
       offset += kDockdMaxFramePayload) {
    const size_t length =
        std::min(kDockdMaxFramePayload, data.size() - offset);
    uint16_t sequence = 0;
    if (WriteFrame(data.data() + offset, length, &sequence) < 0) {
      std::move(done).Run(false);
      HandleEvent(Event::kException);
      return;
    }
    if (offset == 0) first = sequence;
    last = sequence;
  }
  ack_tracker_.AddRecord(first, last, data.size() + kSendOverheadBytes,
                         std::move(done));
}

int DockdConnectorImpl::WriteFrame(const char* payload, size_t length,
                                   uint16_t* sequence) {
  CHECK_LE(length, kDockdMaxFramePayload);
  uint8_t header[kDockdFrameHeaderSize];
  *sequence = next_sequence_++;
  EncodeDockdFrameHeader(
      {kDockdSyncWord, static_cast<uint16_t>(DockdFrameType::kData),
       static_cast<uint16_t>(length), *sequence},
      header);
  const iovec buffers[2] = {{header, sizeof(header)},
                            {const_cast<char*>(payload), length}};
  const ssize_t written = Write(buffers, 2);
  if (written < 0) return -1;
  return static_cast<int>(written - kDockdFrameHeaderSize);
}

ssize_t DockdConnectorImpl::Write(const iovec* buffers, int count) {
  size_t total = 0;
  for (int i = 0; i < count; ++i) total += buffers[i].iov_len;
  const bool queue_was_empty = write_queue_.empty();
  if (queue_was_empty) {
    const ssize_t written = HANDLE_EINTR(writev(socket_.get(), buffers, count));
    if (written >= 0) return written;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      PLOG(ERROR) << "Error in writing to dockd socket";
      return -1;
    }
    HandleEvent(Event::kWriteBufferFull);
  }
  // Frames keep their order: once one waits, every later one waits too.
  std::string frame;
  frame.reserve(total);
  for (int i = 0; i < count; ++i)
    frame.append(static_cast<const char*>(buffers[i].iov_base),
                 buffers[i].iov_len);
  write_queue_.push_back(std::move(frame));
  return static_cast<ssize_t>(total);
}

void DockdConnectorImpl::OnCanWrite() {
  while (!write_queue_.empty()) {
    const std::string& frame = write_queue_.front();
    const ssize_t written =
        HANDLE_EINTR(write(socket_.get(), frame.data(), frame.size()));
    if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      // Waiting would spin on a broken socket and leave the queued sends
      // hanging: fail them as a write error in Send does.
      PLOG(ERROR) << "Error in writing to dockd socket";
      HandleEvent(Event::kException);
      return;
    }
    if (written <= 0) return;
    write_queue_.pop_front();
  }
  HandleEvent(Event::kCanWrite);
  ReleaseHeld();
}

void DockdConnectorImpl::OnCanRead() {
  uint8_t buffer[kDockdMaxFrameSize];
  const ssize_t count = HANDLE_EINTR(read(socket_.get(), buffer, sizeof(buffer)));
  if (count < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    PLOG(ERROR) << "Unable to read from socket";
    HandleEvent(Event::kException);
    return;
  }
  if (count == 0) {
    base::WeakPtr<DockdConnectorImpl> self = weak_factory_.GetWeakPtr();
    data_callback_.Run(std::string());
    // The data callback may have sent, failed and reset the link already.
    if (!self || !socket_.is_valid()) return;
    HandleEvent(Event::kEof);
    return;
  }
  HandlePacket(buffer, static_cast<size_t>(count));
}

void DockdConnectorImpl::HandlePacket(const uint8_t* bytes, size_t count) {
  const std::optional<DockdFrameHeader> header = DecodeDockdFrameHeader(
      std::string_view(reinterpret_cast<const char*>(bytes), count));
  if (!header) {
    LogMalformedOnce(Malformed::kShortPacket,
                     "Dropping a dockd packet shorter than a frame header.");
    return;
  }
  if (header->sync != kDockdSyncWord) {
    LOG(ERROR) << "Incorrect sync word, resetting. sync_word="
               << base::StringPrintf("%x", header->sync);
    HandleEvent(Event::kException);
    return;
  }
  if (header->length > count - kDockdFrameHeaderSize) {
    LogMalformedOnce(Malformed::kLengthBeyondPacket,
                     "Dropping a dockd packet whose length exceeds its size.");
    return;
  }
  const std::string_view payload(
      reinterpret_cast<const char*>(bytes) + kDockdFrameHeaderSize,
      header->length);
  const auto type = static_cast<DockdFrameType>(header->type);
  if (type == DockdFrameType::kData || type == DockdFrameType::kLinkStatus) {
    // Frames keep their order: once one is held, the later ones wait too.
    if (!held_.empty() || !TakesNewWork()) {
      Hold(type, payload);
      return;
    }
    Deliver(type, payload);
    return;
  }
  if (type != DockdFrameType::kAck && type != DockdFrameType::kNack) {
    return;  // Types dockd may add later are not ours.
  }
  const std::optional<uint16_t> value = StatusValue(payload);
  if (!value) return;
  if (type == DockdFrameType::kAck) {
    if (ack_tracker_.Ack(*value) == AckTracker::Result::kNotPending) {
      LogMalformedOnce(Malformed::kAckNotPending,
                       "Ignoring an Ack for a frame that is not pending.");
    } else if (socket_.is_valid()) {
      // dockd delivered a frame of ours: when this connection ends, the
      // next attempt goes out at once. (A frame that merely has the right
      // sync word is not enough: a dockd that sends one and closes would
      // have the dock reconnect in a busy loop.) The send's completion may
      // have reset the link already.
      backoff_.OnSuccess();
    }
  } else if (ack_tracker_.Nack(*value) == AckTracker::Result::kNotPending) {
    LogMalformedOnce(Malformed::kNackNotPending,
                     "Ignoring a Nack for a frame that is not pending.");
  }
  // The answer may have brought the sends below their limit.
  ReleaseHeld();
}

void DockdConnectorImpl::Deliver(DockdFrameType type,
                                 std::string_view payload) {
  if (type == DockdFrameType::kData) {
    data_callback_.Run(std::string(payload));
    return;
  }
  const std::optional<uint16_t> value = StatusValue(payload);
  if (value == kDockdLinkUp)
    connection_callback_.Run(HostLinkEvent::kLinkUp);
  else if (value == kDockdLinkDown)
    connection_callback_.Run(HostLinkEvent::kLinkDown);
  else if (value == kDockdLinkResumed)
    connection_callback_.Run(HostLinkEvent::kLinkResumed);
}

std::optional<uint16_t> DockdConnectorImpl::StatusValue(
    std::string_view payload) {
  if (payload.size() < 2) {
    LogMalformedOnce(Malformed::kShortPayload,
                     "Dropping a dockd status frame without its value.");
    return std::nullopt;
  }
  return ReadLittleEndian16(reinterpret_cast<const uint8_t*>(payload.data()));
}

void DockdConnectorImpl::MarkConnectionWorking() {
  if (socket_.is_valid()) backoff_.OnSuccess();
}

base::TimeDelta DockdConnectorImpl::TimeDataHeld() const {
  if (held_.empty()) return past_holds_;
  return past_holds_ + (base::TimeTicks::Now() - hold_began_);
}

bool DockdConnectorImpl::TakesNewWork() const {
  return state_ == State::kConnected &&
         ack_tracker_.pending_bytes() <= max_pending_send_bytes_;
}

void DockdConnectorImpl::Hold(DockdFrameType type, std::string_view payload) {
  // The tablet's bytes are a stream: data frames in a row share an entry
  // (a frame's worth at most, so that no more is handled at once than a
  // frame brings), and small frames cost no more than their bytes.
  if (held_.empty()) hold_began_ = base::TimeTicks::Now();
  if (type == DockdFrameType::kData && !held_.empty() &&
      held_.back().type == DockdFrameType::kData &&
      held_.back().payload.size() + payload.size() <= kDockdMaxFramePayload) {
    held_.back().payload.append(payload);
    held_bytes_ += payload.size();
  } else {
    held_.push_back({type, std::string(payload)});
    held_bytes_ += payload.size() + kHeldPacketOverheadBytes;
  }
  // Answers behind further frames wait in the socket until the dock takes
  // new work again (or the router's time-out resets the link).
  if (held_bytes_ >= kMaxHeldBytes) read_watcher_.reset();
}

void DockdConnectorImpl::ReleaseHeld() {
  base::WeakPtr<DockdConnectorImpl> self = weak_factory_.GetWeakPtr();
  while (!held_.empty() && TakesNewWork()) {
    HeldPacket packet = TakeHeld();
    // The callback may send (and so stop taking work) or reset the link.
    Deliver(packet.type, packet.payload);
    if (!self) return;
  }
  if (!read_watcher_ && socket_.is_valid() && held_bytes_ < kMaxHeldBytes &&
      (state_ == State::kConnected || state_ == State::kWriteBlocked)) {
    StartReading();
  }
}

DockdConnectorImpl::HeldPacket DockdConnectorImpl::TakeHeld() {
  HeldPacket packet = std::move(held_.front());
  held_.pop_front();
  held_bytes_ -= packet.payload.size() + kHeldPacketOverheadBytes;
  if (held_.empty()) past_holds_ += base::TimeTicks::Now() - hold_began_;
  return packet;
}

void DockdConnectorImpl::ClearHeld() {
  if (!held_.empty()) past_holds_ += base::TimeTicks::Now() - hold_began_;
  held_.clear();
  held_bytes_ = 0;
}

void DockdConnectorImpl::StartReading() {
  read_watcher_ = base::FileDescriptorWatcher::WatchReadable(
      socket_.get(), base::BindRepeating(&DockdConnectorImpl::OnCanRead,
                                         weak_factory_.GetWeakPtr()));
}

void DockdConnectorImpl::LogMalformedOnce(Malformed kind, const char* text) {
  const size_t index = static_cast<size_t>(kind);
  if (malformed_logged_.test(index)) return;
  malformed_logged_.set(index);
  LOG(WARNING) << text;
}

void DockdConnectorImpl::Reset() {
  write_watcher_.reset();
  read_watcher_.reset();
  socket_.reset();
  retry_timer_.Stop();
  write_queue_.clear();
  ClearHeld();
  // Last, with the connection gone: a completion that sends again fails at
  // once instead of writing to the old socket and leaving a record that
  // dockd's next connection never answers.
  ack_tracker_.Reset();
}

}  // namespace ondrel
