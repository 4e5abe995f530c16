#include "mojo/core/endpoint.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <system_error>

#include "base/log_rate_limiter.h"
#include "base/logging.h"
#include "base/posix/peer_credentials.h"
#include "mojo/core/buffer_pool.h"
#include "mojo/core/held_input_handles.h"
#include "mojo/core/io_thread.h"
#include "mojo/public/cpp/platform/platform_handle.h"

namespace mojo::core {
namespace {

constexpr size_t kReadChunk = 64 * 1024;
// A message body at least this large that has not fully arrived is read
// straight into the message's own buffer.
constexpr size_t kDirectReadBytes = kReadChunk;
constexpr size_t kReadBudget = 4 * 1024 * 1024;  // Per readiness event.
// A read pass also ends once it has this many messages to deliver, so
// that a client that pauses reading (a binding whose inbox is full) hears
// of them first.
constexpr size_t kReadMessageBudget = 1024;
// The most descriptors one sendmsg can carry (SCM_MAX_FD): a read that
// takes fewer than this and is still cut short could not take them all.
constexpr size_t kMaxDescriptorsPerRead = 253;
// Queued frames gathered into one write, at most (the iovec count stays
// well below IOV_MAX).
constexpr size_t kMaxFramesPerWrite = 64;
constexpr size_t kMaxBytesPerWrite = 256 * 1024;
constexpr uint32_t kHandleCountMask = ~kHandleNotesFlag;

// Endpoints whose delivery this thread is running (see
// AwaitDeliveryLocked).
thread_local int t_deliveries_running = 0;

uint64_t NextId() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

void CloseFds(std::vector<int>& fds) {
  for (int fd : fds) {
    if (fd >= 0)
      close(fd);
  }
  fds.clear();
}

// What goes wrong on a pipe because of its peer (or, out of descriptors,
// because of this process). A peer may open pipes at will, so each kind is
// logged at most once per interval for the whole process, the next line
// counting those held back.
enum class Fault {
  kTooManyHandles,
  kOutOfDescriptors,
  kHandlesBeyondMessage,
  kOversized,
  kHandlesMissing,
  kBadNotes,
  kOverBudget,
  kSendFailed,
  kCount,
};
constexpr base::TimeDelta kFaultLogInterval = base::Seconds(10);

bool ShouldLogFault(Fault fault, size_t* held_back) {
  // Leaked on purpose: ends may be closed by static destructors.
  static auto* const limiters = [] {
    auto* made = new std::vector<std::unique_ptr<base::LogRateLimiter>>;
    for (size_t i = 0; i < static_cast<size_t>(Fault::kCount); ++i)
      made->push_back(
          std::make_unique<base::LogRateLimiter>(kFaultLogInterval));
    return made;
  }();
  return (*limiters)[static_cast<size_t>(fault)]->ShouldLog(held_back);
}

void LogFault(Fault fault, const std::string& what) {
  size_t held_back;
  if (ShouldLogFault(fault, &held_back))
    LOG(ERROR) << what << base::LogRateLimiter::HeldBack(held_back);
}

// Appends the handles' notes to a frame's data (see the header).
void AppendNotes(const std::vector<std::vector<uint8_t>>& notes,
                 std::vector<uint8_t>* data) {
  for (const std::vector<uint8_t>& note : notes)
    data->insert(data->end(), note.begin(), note.end());
  for (const std::vector<uint8_t>& note : notes) {
    const uint32_t length = static_cast<uint32_t>(note.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(&length);
    data->insert(data->end(), bytes, bytes + sizeof(length));
  }
}

// Takes the notes of |num_handles| handles off the end of a frame's data;
// false when they do not fit in it or one is too long.
bool SplitNotes(uint32_t num_handles, std::vector<uint8_t>* data,
                std::vector<std::vector<uint8_t>>* notes) {
  const size_t lengths_size = sizeof(uint32_t) * num_handles;
  if (num_handles == 0 || data->size() < lengths_size)
    return false;
  size_t end = data->size() - lengths_size;
  std::vector<uint32_t> lengths(num_handles);
  memcpy(lengths.data(), data->data() + end, lengths_size);
  size_t total = 0;
  for (uint32_t length : lengths) {
    if (length > kMaxTransferNoteBytes)
      return false;
    total += length;
  }
  if (total > end)
    return false;
  end -= total;
  size_t at = end;
  for (uint32_t length : lengths) {
    notes->emplace_back(data->begin() + at, data->begin() + at + length);
    at += length;
  }
  data->resize(end);
  return true;
}

// Every read then tells who wrote what it read (SCM_CREDENTIALS), and never
// joins the bytes of two writers: the descriptors a message holds are
// charged to the user that sent them, whoever made the pipe. Without it
// (it cannot fail on a unix socket) they go to the pipe's maker.
// The user the kernel names where it has no writer to name (the default of
// /proc/sys/kernel/overflowuid).
constexpr uid_t kOverflowUid = 65534;

void AskForWritersOf(int fd) {
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof(on));
}

}  // namespace

Endpoint::Endpoint(int fd) : id_(NextId()), fd_(fd) {
  if (fd_ >= 0)
    AskForWritersOf(fd_);
}

Endpoint::~Endpoint() {
  if (fd_ >= 0)
    close(fd_);
  DropQueuesLocked();  // Nothing else holds this end any more.
  for (int fd : received_fds_)
    close(fd);
  if (charged_handles_ > 0)
    HeldInputHandles::Get().Remove(id_);
}

std::pair<EndpointPtr, EndpointPtr> Endpoint::CreatePair() {
  int fds[2];
  if (!CreateSocketPair(SOCK_NONBLOCK | SOCK_CLOEXEC, fds)) {
    EndpointPtr a = CreatePending();
    EndpointPtr b = CreatePending();
    a->FailPending();
    b->FailPending();
    return {a, b};
  }
  return {EndpointPtr(new Endpoint(fds[0])), EndpointPtr(new Endpoint(fds[1]))};
}

EndpointPtr Endpoint::Adopt(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) {
    if (fd >= 0)
      close(fd);
    return nullptr;
  }
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  return EndpointPtr(new Endpoint(fd));
}

EndpointPtr Endpoint::CreatePending() {
  EndpointPtr endpoint(new Endpoint(-1));
  endpoint->pending_ = true;
  return endpoint;
}

void Endpoint::Send(RawMessage message) {
  BufferPool::ReleaseIdle();
  Frame frame;
  frame.body = std::move(message.bytes);
  std::vector<std::vector<uint8_t>> notes;
  bool any_note = false;
  for (EndpointPtr& handle : message.handles) {
    if (!handle) {
      // Stands in for a handle that could not be adopted: a dead pipe.
      auto pair = CreatePair();
      handle = std::move(pair.first);
    }
    notes.push_back(handle->TakeTransferNote());
    any_note |= !notes.back().empty();
    frame.fds.push_back(handle->ReleaseForTransfer());
    handle.reset();
  }
  uint32_t handles_field = static_cast<uint32_t>(message.handles.size());
  if (any_note) {
    AppendNotes(notes, &frame.body);
    handles_field |= kHandleNotesFlag;
  }
  const uint32_t num_bytes = static_cast<uint32_t>(frame.body.size());
  memcpy(frame.prefix, &num_bytes, 4);
  memcpy(frame.prefix + 4, &handles_field, 4);
  std::function<void()> drained;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (closing_ || write_broken_) {
      CloseFds(frame.fds);
      return;
    }
    SendFrameLocked(std::move(frame));
    drained = TakeUnsentDrainedLocked();
  }
  if (drained)
    drained();
}

void Endpoint::SendFrameLocked(Frame frame) {
  bool was_empty = send_queue_.empty();
  send_queue_bytes_ += sizeof(frame.prefix) + frame.body.size();
  send_queue_fds_ += frame.fds.size();
  send_queue_.push_back(std::move(frame));
  if (was_empty && fd_ >= 0 && !writes_held_)
    FlushLocked();
  CheckUnsentMarkLocked();
  UpdateWatchLocked();
}

void Endpoint::CheckUnsentMarkLocked() {
  if (!client_.on_unsent_drained) {
    above_unsent_mark_ = false;
    return;
  }
  if (send_queue_bytes_ > client_.unsent_mark) {
    above_unsent_mark_ = true;
  } else if (above_unsent_mark_) {
    above_unsent_mark_ = false;
    unsent_drained_ = true;
  }
}

std::function<void()> Endpoint::TakeUnsentDrainedLocked() {
  if (!unsent_drained_)
    return nullptr;
  unsent_drained_ = false;
  return client_.on_unsent_drained;
}

void Endpoint::HoldWrites() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!closing_)
    writes_held_ = true;
}

void Endpoint::ReleaseWrites() {
  std::function<void()> drained;
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (!writes_held_)
      return;
    writes_held_ = false;
    FlushLocked();
    UpdateWatchLocked();
    drained = TakeUnsentDrainedLocked();
  }
  if (drained)
    drained();
}

void Endpoint::FlushLocked() {
  while (fd_ >= 0 && !send_queue_.empty() && !write_broken_) {
    // One sendmsg takes the front frame (or what is left of it) and the
    // frames queued behind it, as long as they carry no handles: handles
    // travel with the first byte of the write that holds their frame.
    iovec iov[kMaxFramesPerWrite * 2];
    size_t iov_count = 0;
    size_t bytes = 0;
    for (size_t i = 0; i < send_queue_.size() && i < kMaxFramesPerWrite &&
                       bytes < kMaxBytesPerWrite;
         ++i) {
      Frame& frame = send_queue_[i];
      if (i > 0 && !frame.fds.empty())
        break;
      if (frame.written < 8) {
        iov[iov_count++] = {frame.prefix + frame.written, 8 - frame.written};
        iov[iov_count++] = {frame.body.data(), frame.body.size()};
        bytes += 8 - frame.written + frame.body.size();
      } else {
        size_t done = frame.written - 8;
        iov[iov_count++] = {frame.body.data() + done,
                            frame.body.size() - done};
        bytes += frame.body.size() - done;
      }
    }
    Frame& front = send_queue_.front();
    msghdr msg = {};
    msg.msg_iov = iov;
    msg.msg_iovlen = iov_count;
    std::vector<char> control;
    if (front.written == 0 && !front.fds.empty()) {
      size_t fd_bytes = front.fds.size() * sizeof(int);
      control.assign(CMSG_SPACE(fd_bytes), 0);
      msg.msg_control = control.data();
      msg.msg_controllen = control.size();
      cmsghdr* cmsg = CMSG_FIRSTHDR(&msg);
      cmsg->cmsg_level = SOL_SOCKET;
      cmsg->cmsg_type = SCM_RIGHTS;
      cmsg->cmsg_len = CMSG_LEN(fd_bytes);
      memcpy(CMSG_DATA(cmsg), front.fds.data(), fd_bytes);
    }
    ssize_t sent = sendmsg(fd_, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR)
        continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK)
        break;
      const int error = errno;
      if (error != EPIPE && error != ECONNRESET) {
        // Not the peer going (that is no news): the system refused what
        // this end sends (descriptors in flight beyond the limit, say).
        // The pipe closes as if its peer had gone, so that its owner
        // hears of it, and so does the peer.
        LogFault(Fault::kSendFailed,
                 "Closed a message pipe whose send failed: " +
                     std::generic_category().message(error));
        shutdown(fd_, SHUT_RDWR);
      }
      write_broken_ = true;
      DropQueuesLocked();
      break;
    }
    if (front.written == 0) {
      send_queue_fds_ -= front.fds.size();
      CloseFds(front.fds);  // The peer holds its own copies now.
    }
    send_queue_bytes_ -= static_cast<size_t>(sent);
    sent_bytes_ += static_cast<uint64_t>(sent);
    // Whole frames leave the queue; a partly written one stays in front.
    size_t left = static_cast<size_t>(sent);
    while (left > 0) {
      Frame& frame = send_queue_.front();
      const size_t remaining = 8 + frame.body.size() - frame.written;
      if (left < remaining) {
        frame.written += left;
        break;
      }
      left -= remaining;
      BufferPool::Give(std::move(frame.body));
      send_queue_.pop_front();
    }
    // A socket that took less than offered is full for now.
    if (static_cast<size_t>(sent) < bytes)
      break;
  }
  CheckUnsentMarkLocked();
  if (closing_ && fd_ >= 0 && (send_queue_.empty() || write_broken_))
    CloseFdLocked();
}

void Endpoint::DropQueuesLocked() {
  for (Frame& frame : send_queue_)
    CloseFds(frame.fds);
  send_queue_.clear();
  send_queue_bytes_ = 0;
  send_queue_fds_ = 0;
  CheckUnsentMarkLocked();
}

void Endpoint::UpdateWatchLocked() {
  if (fd_ < 0)
    return;
  uint32_t events = 0;
  if (client_.on_message && !read_eof_ && !client_.reads_on_own_thread &&
      !reading_paused_) {
    events |= EPOLLIN;
  }
  // Held frames wait for ReleaseWrites, not for the socket.
  if (!send_queue_.empty() && !write_broken_ && !writes_held_)
    events |= EPOLLOUT;
  IOThread::Get().Watch(shared_from_this(), fd_, watched_events_, events);
  watched_events_ = events;
}

void Endpoint::CloseFdLocked() {
  if (fd_ < 0)
    return;
  IOThread::Get().Watch(shared_from_this(), fd_, watched_events_, 0);
  watched_events_ = 0;
  close(fd_);
  fd_ = -1;
  client_ = {};
}

void Endpoint::SetClient(Client client) {
  std::function<void()> drained;
  {
    std::unique_lock<std::mutex> hold(lock_);
    client_ = std::move(client);
    reading_paused_ = false;
    // A new client hears at once that nothing is above its mark, in case
    // it waits for that.
    above_unsent_mark_ = false;
    unsent_drained_ = false;
    CheckUnsentMarkLocked();
    if (client_.on_unsent_drained && !above_unsent_mark_)
      drained = client_.on_unsent_drained;
    DeliverLocked(hold);  // Also waits for a call to the old client.
    UpdateWatchLocked();
  }
  if (drained)
    drained();
}

void Endpoint::SetReadingPaused(bool paused) {
  std::lock_guard<std::mutex> hold(lock_);
  if (reading_paused_ == paused)
    return;
  reading_paused_ = paused;
  UpdateWatchLocked();
}

void Endpoint::SetTransferNote(std::vector<uint8_t> note) {
  std::lock_guard<std::mutex> hold(lock_);
  transfer_note_ = std::move(note);
}

std::vector<uint8_t> Endpoint::TakeTransferNote() {
  std::lock_guard<std::mutex> hold(lock_);
  return std::exchange(transfer_note_, {});
}

void Endpoint::Requeue(std::deque<RawMessage> messages) {
  std::lock_guard<std::mutex> hold(lock_);
  for (const RawMessage& message : messages)
    incoming_handles_ += message.handles.size();
  while (!messages.empty()) {
    incoming_.push_front(std::move(messages.back()));
    messages.pop_back();
  }
}

void Endpoint::DiscardUnsent() {
  std::function<void()> drained;
  {
    std::lock_guard<std::mutex> hold(lock_);
    DropQueuesLocked();
    UpdateWatchLocked();
    drained = TakeUnsentDrainedLocked();
  }
  if (drained)
    drained();
}

size_t Endpoint::DiscardUnsentWithHandles(
    const std::vector<size_t>& from_newest) {
  std::function<void()> drained;
  size_t dropped = 0;
  {
    std::lock_guard<std::mutex> hold(lock_);
    size_t place = 0;  // Among the unsent frames with handles, newest 0.
    for (auto frame = send_queue_.end(); frame != send_queue_.begin();) {
      --frame;
      if (frame->written != 0 || frame->fds.empty())
        continue;
      const bool named = std::find(from_newest.begin(), from_newest.end(),
                                   place++) != from_newest.end();
      if (!named)
        continue;
      send_queue_bytes_ -= sizeof(frame->prefix) + frame->body.size();
      send_queue_fds_ -= frame->fds.size();
      CloseFds(frame->fds);
      BufferPool::Give(std::move(frame->body));
      frame = send_queue_.erase(frame);
      ++dropped;
    }
    CheckUnsentMarkLocked();
    UpdateWatchLocked();
    drained = TakeUnsentDrainedLocked();
  }
  if (drained)
    drained();
  return dropped;
}

void Endpoint::Close() {
  std::lock_guard<std::mutex> hold(lock_);
  closing_ = true;
  writes_held_ = false;  // What is queued is still written.
  client_ = {};
  incoming_.clear();
  incoming_handles_ = 0;
  read_buf_.reset();
  read_capacity_ = 0;
  read_start_ = read_end_ = 0;
  large_.reset();
  for (int fd : received_fds_)
    close(fd);
  received_fds_.clear();
  UnchargeHeldHandlesLocked();
  if (fd_ < 0) {
    if (!pending_)
      DropQueuesLocked();
    return;
  }
  if (send_queue_.empty() || write_broken_)
    CloseFdLocked();
  else
    UpdateWatchLocked();
}

void Endpoint::AssignFd(int fd) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!pending_) {
    close(fd);
    return;
  }
  pending_ = false;
  fd_ = fd;
  AskForWritersOf(fd_);
  FlushLocked();
  UpdateWatchLocked();
  if (client_.on_fd_assigned)
    client_.on_fd_assigned();
}

void Endpoint::SetReadsOnOwnThread() {
  std::lock_guard<std::mutex> hold(lock_);
  if (!client_.on_message)
    return;
  client_.reads_on_own_thread = true;
  UpdateWatchLocked();
}

void Endpoint::FailPending() {
  std::unique_lock<std::mutex> hold(lock_);
  if (!pending_)
    return;
  pending_ = false;
  read_eof_ = true;
  write_broken_ = true;
  DropQueuesLocked();
  DeliverLocked(hold);
}

int Endpoint::ReleaseForTransfer() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    if (writes_held_) {
      // Held frames go out first; what the socket does not take yet is
      // kept flowing by the relay below.
      writes_held_ = false;
      FlushLocked();
    }
    bool idle = fd_ >= 0 && !pending_ && !closing_ && send_queue_.empty() &&
                incoming_.empty() && read_start_ == read_end_ && !large_ &&
                received_fds_.empty() && watched_events_ == 0 &&
                !client_.on_message;
    if (idle) return TakeFdLocked();
  }
  // Something is still queued here: keep it flowing through a relay.
  auto [near_end, far_end] = CreatePair();
  Fuse(shared_from_this(), near_end);
  std::lock_guard<std::mutex> hold(far_end->lock_);
  return far_end->TakeFdLocked();
}

int Endpoint::TakeFdLocked() {
  int fd = fd_;
  fd_ = -1;
  closing_ = true;
  return fd;
}

bool Endpoint::peer_closed() const {
  std::lock_guard<std::mutex> hold(lock_);
  return (read_eof_ || write_broken_) && incoming_.empty();
}

size_t Endpoint::queued_send_bytes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return send_queue_bytes_;
}

size_t Endpoint::queued_send_handles() const {
  std::lock_guard<std::mutex> hold(lock_);
  return send_queue_fds_;
}

uint64_t Endpoint::sent_bytes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return sent_bytes_;
}

size_t Endpoint::held_input_bytes() const {
  std::lock_guard<std::mutex> hold(lock_);
  return read_capacity_ + (large_ ? large_->bytes.capacity() : 0);
}

size_t Endpoint::held_input_handles() const {
  std::lock_guard<std::mutex> hold(lock_);
  return received_fds_.size();
}

int Endpoint::fd() const {
  std::lock_guard<std::mutex> hold(lock_);
  return fd_;
}

std::optional<uid_t> Endpoint::maker_user() const {
  std::lock_guard<std::mutex> hold(lock_);
  return MakerUserLocked();
}

std::optional<uid_t> Endpoint::MakerUserLocked() const {
  if (fd_ < 0)
    return std::nullopt;
  // An end has one socket in its life (a pending end gets it once), so
  // one reading holds: none on the hot path of later reads.
  if (!maker_user_read_) {
    maker_user_ = base::PeerUid(fd_);
    maker_user_read_ = true;
  }
  return maker_user_;
}

bool Endpoint::read_finished() const {
  std::lock_guard<std::mutex> hold(lock_);
  return read_eof_ || fd_ < 0;
}

void Endpoint::OnWritable() {
  std::function<void()> drained;
  {
    std::lock_guard<std::mutex> hold(lock_);
    FlushLocked();
    UpdateWatchLocked();
    drained = TakeUnsentDrainedLocked();
  }
  if (drained)
    drained();
}

void Endpoint::OnReadable() {
  std::vector<EndpointPtr> to_close;
  {
    std::unique_lock<std::mutex> hold(lock_);
    size_t budget = kReadBudget;
    // The client has the handles of each message before more descriptors
    // are read; a pass still reads on after them.
    while (fd_ >= 0 && client_.on_message && !read_eof_ &&
           ReadLocked(&to_close, &budget)) {
      DeliverLocked(hold);
      if (incoming_handles_ > 0)
        break;  // A delivery under way on this thread takes them.
    }
    TrimReadBufferLocked();
    DeliverLocked(hold);
    UpdateWatchLocked();
  }
  // Other ends are closed with this one's lock released.
  for (const EndpointPtr& end : to_close)
    end->CloseForHeldHandles();
}

bool Endpoint::ReadLocked(std::vector<EndpointPtr>* to_close,
                          size_t* budget_left) {
  size_t& budget = *budget_left;
  // Reading stops once a message that carries handles is complete: an end
  // reads no more descriptors until its client has those.
  while (!read_eof_ && budget > 0 && client_.on_message && !reading_paused_ &&
         incoming_handles_ == 0 && to_close->empty() &&
         incoming_.size() < kReadMessageBudget) {
    std::optional<std::pair<Fault, std::string>> truncated;
    uint8_t* into;
    size_t room;
    if (large_) {
      // The buffer's bytes up to its size have been written (by reads, or
      // by the message it held before), so reading into them costs no
      // zeroing; it grows, by what has come, only once they are full.
      std::vector<uint8_t>& bytes = large_->bytes;
      if (large_filled_ == std::min(bytes.size(), large_size_)) {
        // At least a byte, to see the end of the stream.
        const size_t more =
            std::min(large_size_ - large_filled_,
                     std::max<size_t>(1, UnreadInSocketLocked()));
        ReserveLargeLocked(large_filled_ + more);
        if (bytes.size() < large_filled_ + more)
          bytes.resize(large_filled_ + more);
      }
      into = bytes.data() + large_filled_;
      // No further than this message.
      room = std::min(bytes.size(), large_size_) - large_filled_;
    } else {
      if (read_start_ == read_end_)
        read_start_ = read_end_ = 0;
      // Part of a message waits for the rest: room for what has come
      // (never what its header claims). Else a chunk, given back after the
      // pass.
      const size_t want =
          read_start_ == read_end_
              ? kReadChunk
              : std::clamp<size_t>(UnreadInSocketLocked(), 1, kReadChunk);
      GrowReadBufferLocked(want);
      into = read_buf_.get() + read_end_;
      room = read_capacity_ - read_end_;
    }
    iovec iov = {into, room};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) *
                                             kMaxDescriptorsPerRead) +
                                  CMSG_SPACE(sizeof(ucred))];
    msghdr msg = {};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    ssize_t got = recvmsg(fd_, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    const int error = errno;
    if (got > 0) {
      if (large_)
        large_filled_ += static_cast<size_t>(got);
      else
        read_end_ += static_cast<size_t>(got);
    }
    if (got < 0 && error == EINTR)
      continue;
    if (got < 0 && (error == EAGAIN || error == EWOULDBLOCK))
      break;
    if (got > 0) {
      size_t received = 0;
      std::optional<HeldInputHandles::Peer> writer;
      for (cmsghdr* cmsg = CMSG_FIRSTHDR(&msg); cmsg;
           cmsg = CMSG_NXTHDR(&msg, cmsg)) {
        if (cmsg->cmsg_level == SOL_SOCKET &&
            cmsg->cmsg_type == SCM_CREDENTIALS &&
            cmsg->cmsg_len >= CMSG_LEN(sizeof(ucred))) {
          ucred credentials;
          memcpy(&credentials, CMSG_DATA(cmsg), sizeof(credentials));
          // Bytes queued before this end asked come with no writer (pid 0,
          // the overflow user). Whoever wrote them, it need not be the
          // pipe's maker: they are charged to all such writers together.
          // (A writer in a pid namespace above this one shows pid 0 too,
          // with its own user.)
          writer = credentials.pid == 0 && credentials.uid == kOverflowUid
                       ? HeldInputHandles::Peer::UnnamedWriter()
                       : HeldInputHandles::Peer::User(credentials.uid);
          continue;
        }
        if (cmsg->cmsg_level != SOL_SOCKET || cmsg->cmsg_type != SCM_RIGHTS)
          continue;
        size_t count = (cmsg->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
          int fd;
          memcpy(&fd, CMSG_DATA(cmsg) + i * sizeof(int), sizeof(int));
          received_fds_.push_back(fd);
        }
        received += count;
      }
      // Descriptors come beside the first byte of their message: those
      // held answer to the writer of the first of them (another writer's
      // bytes inside that message do not move the charge off it).
      if (received > 0 && received_fds_.size() == received)
        held_writer_ = writer;
      if (msg.msg_flags & MSG_CTRUNC) {
        // Cut short with room to spare: this process could not take them
        // (out of descriptors), which is no fault of the peer's. Either
        // way the message cannot be delivered as it was sent.
        if (received < kMaxDescriptorsPerRead) {
          truncated = {Fault::kOutOfDescriptors,
                       "Closed a message pipe whose message lost its "
                       "handles: out of descriptors (" +
                           std::to_string(received) + " taken)"};
        } else {
          truncated = {Fault::kTooManyHandles,
                       "Message pipe peer sent too many handles"};
        }
        protocol_error_ = true;
      }
      budget -= std::min(budget, static_cast<size_t>(got));
    }
    if (got <= 0)
      read_eof_ = true;  // End of stream or a broken socket.
    if (!protocol_error_ && !ParseLocked())
      protocol_error_ = true;
    // Descriptors travel beside the first byte of their message: all that
    // may wait unclaimed are those of the message being read.
    if (!protocol_error_ && received_fds_.size() > HandlesAllowedLocked()) {
      LogFault(Fault::kHandlesBeyondMessage,
               "Message pipe peer sent more handles than its message "
               "carries");
      protocol_error_ = true;
    }
    // Input that can no longer complete is let go at once.
    if (protocol_error_ || read_eof_)
      FailReadLocked();
    else
      ChargeHeldHandlesLocked(to_close);
    // Logged once the descriptors taken are let go: a process out of
    // descriptors may need one to log (the sanitizers' checks do).
    if (truncated)
      LogFault(truncated->first, truncated->second);
  }
  return incoming_handles_ > 0 && !read_eof_ && budget > 0 &&
         !reading_paused_ && to_close->empty();
}

void Endpoint::TrimReadBufferLocked() {
  if (read_start_ == read_end_) {
    // Nothing waits to be parsed: an idle pipe keeps no buffer.
    read_buf_.reset();
    read_capacity_ = read_start_ = read_end_ = 0;
  } else if (read_capacity_ > 2 * (read_end_ - read_start_)) {
    // Part of a message waits for the rest: it keeps little more than
    // that (a chunk read into the pass's buffer is given back).
    const size_t pending = read_end_ - read_start_;
    auto kept = std::make_unique_for_overwrite<uint8_t[]>(pending);
    memcpy(kept.get(), read_buf_.get() + read_start_, pending);
    read_buf_ = std::move(kept);
    read_capacity_ = pending;
    read_start_ = 0;
    read_end_ = pending;
  }
}

void Endpoint::ChargeHeldHandlesLocked(std::vector<EndpointPtr>* to_close) {
  if (received_fds_.size() == charged_handles_)
    return;
  charged_handles_ = received_fds_.size();
  // The writer of the first descriptors held; without word from the
  // kernel (an end that could not ask), the pipe's maker.
  const std::optional<uid_t> maker =
      held_writer_ ? std::nullopt : MakerUserLocked();
  const HeldInputHandles::Peer peer =
      held_writer_ ? *held_writer_
      : maker      ? HeldInputHandles::Peer::User(*maker)
                   : HeldInputHandles::Peer::OwnEnd(id_);
  bool this_one = false;
  for (EndpointPtr& end :
       HeldInputHandles::Get().Set(shared_from_this(), peer,
                                   charged_handles_)) {
    if (end.get() == this)
      this_one = true;
    else
      to_close->push_back(std::move(end));
  }
  if (!this_one)
    return;
  LogHeldHandlesFaultLocked();
  protocol_error_ = true;
  FailReadLocked();
}

void Endpoint::UnchargeHeldHandlesLocked() {
  if (charged_handles_ == 0)
    return;
  charged_handles_ = 0;
  HeldInputHandles::Get().Remove(id_);
}

void Endpoint::LogHeldHandlesFaultLocked() {
  LogFault(Fault::kOverBudget,
           "Closed a message pipe whose unfinished message holds " +
               std::to_string(received_fds_.size()) +
               " descriptors, held longest by the user holding the most;"
               " all pipes hold " +
               std::to_string(HeldInputHandles::Get().total()) +
               " for unfinished messages (at most " +
               std::to_string(HeldInputHandles::kBudget) + ")");
}

void Endpoint::CloseForHeldHandles() {
  std::unique_lock<std::mutex> hold(lock_);
  // It may have finished its message, or others may have gone, since.
  if (received_fds_.empty() || read_eof_ ||
      HeldInputHandles::Get().total() <= HeldInputHandles::kBudget) {
    return;
  }
  LogHeldHandlesFaultLocked();
  protocol_error_ = true;
  FailReadLocked();
  DeliverLocked(hold);
  UpdateWatchLocked();
}

void Endpoint::FailReadLocked() {
  read_eof_ = true;  // Seen as the peer's closure.
  for (int fd : received_fds_)
    close(fd);
  received_fds_.clear();
  UnchargeHeldHandlesLocked();
  large_.reset();
  read_buf_.reset();
  read_capacity_ = read_start_ = read_end_ = 0;
}

size_t Endpoint::HandlesAllowedLocked() const {
  if (large_)
    return large_handles_ & kHandleCountMask;
  const size_t available = read_end_ - read_start_;
  if (available == 0)
    return 0;
  if (available < 8)
    return kMaxMessageHandles;  // Its header has not arrived yet.
  uint32_t handles_field;
  memcpy(&handles_field, read_buf_.get() + read_start_ + 4, 4);
  return handles_field & kHandleCountMask;
}

void Endpoint::GrowReadBufferLocked(size_t room) {
  const size_t pending = read_end_ - read_start_;
  if (read_capacity_ - read_end_ >= room)
    return;
  if (read_capacity_ >= pending + room) {
    memmove(read_buf_.get(), read_buf_.get() + read_start_, pending);
  } else {
    // At least doubling what waits, so that a message that trickles in is
    // not copied again for every piece.
    const size_t size = std::max(pending + room, 2 * pending);
    auto grown = std::make_unique_for_overwrite<uint8_t[]>(size);
    if (pending > 0)
      memcpy(grown.get(), read_buf_.get() + read_start_, pending);
    read_buf_ = std::move(grown);
    read_capacity_ = size;
  }
  read_start_ = 0;
  read_end_ = pending;
}

size_t Endpoint::UnreadInSocketLocked() const {
  int unread = 0;
  if (fd_ < 0 || ioctl(fd_, FIONREAD, &unread) != 0 || unread < 0)
    return 0;
  return static_cast<size_t>(unread);
}

void Endpoint::ReserveLargeLocked(size_t need) {
  std::vector<uint8_t>& bytes = large_->bytes;
  if (need <= bytes.capacity())
    return;
  // Twice what has come, never past the size: a kept buffer when there
  // is one no more than twice that, else a new one, which only the reads
  // fill (nothing is written ahead of the bytes that have come).
  const size_t want = std::min(large_size_, 2 * need);
  std::vector<uint8_t> grown = BufferPool::Take(want, 2 * want);
  if (grown.capacity() < want) {
    grown = {};
    grown.reserve(want);
  }
  if (grown.size() < large_filled_)
    grown.assign(bytes.begin(), bytes.begin() + large_filled_);
  else if (large_filled_ > 0)
    memcpy(grown.data(), bytes.data(), large_filled_);
  BufferPool::Give(std::move(bytes));
  bytes = std::move(grown);
}

bool Endpoint::ParseLocked() {
  if (large_) {
    if (large_filled_ < large_size_)
      return true;
    large_->bytes.resize(large_size_);  // A kept buffer may be larger.
    RawMessage message = std::move(*large_);
    large_.reset();
    if (!FinishMessageLocked(std::move(message), large_handles_))
      return false;
  }
  for (;;) {
    size_t available = read_end_ - read_start_;
    if (available < 8)
      return true;
    uint32_t num_bytes, handles_field;
    memcpy(&num_bytes, read_buf_.get() + read_start_, 4);
    memcpy(&handles_field, read_buf_.get() + read_start_ + 4, 4);
    const uint32_t num_handles = handles_field & kHandleCountMask;
    if (num_bytes > kMaxMessageBytes || num_handles > kMaxMessageHandles) {
      LogFault(Fault::kOversized,
               "Message pipe peer sent an oversized message (" +
                   std::to_string(num_bytes) + " bytes, " +
                   std::to_string(num_handles) + " handles)");
      return false;
    }
    const uint8_t* body = read_buf_.get() + read_start_ + 8;
    if (available < 8 + static_cast<size_t>(num_bytes)) {
      if (num_bytes >= kDirectReadBytes) {
        // The rest goes straight into the message's own buffer, with room
        // for twice what has come (counting what waits in the socket): a
        // header alone takes none.
        const size_t have = available - 8;
        large_.emplace();
        large_size_ = num_bytes;
        large_handles_ = handles_field;
        large_filled_ = 0;
        ReserveLargeLocked(std::min<size_t>(
            num_bytes, have + UnreadInSocketLocked()));
        std::vector<uint8_t>& bytes = large_->bytes;
        if (bytes.size() < have)
          bytes.assign(body, body + have);
        else if (have > 0)
          memcpy(bytes.data(), body, have);
        large_filled_ = have;
        read_start_ = read_end_ = 0;
      }
      return true;
    }
    RawMessage message;
    message.bytes.assign(body, body + num_bytes);
    read_start_ += 8 + num_bytes;
    if (!FinishMessageLocked(std::move(message), handles_field))
      return false;
  }
}

bool Endpoint::FinishMessageLocked(RawMessage message,
                                   uint32_t handles_field) {
  const uint32_t num_handles = handles_field & kHandleCountMask;
  if (received_fds_.size() < num_handles) {
    LogFault(Fault::kHandlesMissing,
             "Message pipe peer sent a message without its handles");
    return false;
  }
  std::vector<std::vector<uint8_t>> notes;
  if ((handles_field & kHandleNotesFlag) &&
      !SplitNotes(num_handles, &message.bytes, &notes)) {
    LogFault(Fault::kBadNotes,
             "Message pipe peer sent malformed handle notes");
    return false;
  }
  for (uint32_t i = 0; i < num_handles; ++i) {
    EndpointPtr handle = Adopt(received_fds_.front());
    received_fds_.pop_front();
    if (handle && !notes.empty())
      handle->transfer_note_ = std::move(notes[i]);  // Not shared yet.
    message.handles.push_back(std::move(handle));
  }
  incoming_handles_ += num_handles;
  incoming_.push_back(std::move(message));
  return true;
}

bool Endpoint::AwaitDeliveryLocked(std::unique_lock<std::mutex>& hold) {
  if (!delivering_)
    return true;
  if (t_deliveries_running > 0)
    return false;
  // The running delivery stops after its current batch.
  ++waiting_to_deliver_;
  delivery_done_.wait(hold, [this] { return !delivering_; });
  --waiting_to_deliver_;
  return true;
}

void Endpoint::DeliverLocked(std::unique_lock<std::mutex>& hold) {
  if (!AwaitDeliveryLocked(hold))
    return;  // The running delivery takes these too, after its own.
  delivering_ = true;
  ++t_deliveries_running;
  while (waiting_to_deliver_ == 0 && client_.on_message) {
    if (!incoming_.empty()) {
      std::deque<RawMessage> batch;
      batch.swap(incoming_);
      incoming_handles_ = 0;
      std::function<void(RawMessage)> on_message = client_.on_message;
      hold.unlock();
      for (RawMessage& message : batch)
        on_message(std::move(message));
      hold.lock();
    } else if (read_eof_ && client_.on_peer_closed) {
      Client client = std::move(client_);
      client_ = {};
      if (client.close_with_peer) {
        closing_ = true;
        if (send_queue_.empty() || write_broken_)
          CloseFdLocked();
      }
      hold.unlock();
      client.on_peer_closed();
      hold.lock();
    } else {
      break;
    }
  }
  --t_deliveries_running;
  delivering_ = false;
  delivery_done_.notify_all();
}

namespace {

// The relay half that reads |from| and sends into |to|.
Endpoint::Client Relay(const EndpointPtr& from, const EndpointPtr& to) {
  std::weak_ptr<Endpoint> weak_from = from;
  std::weak_ptr<Endpoint> weak_to = to;
  Endpoint::Client client;
  client.on_message = [weak_from, to](RawMessage message) {
    to->Send(std::move(message));
    if (to->queued_send_bytes() <= kRelayUnsentMark)
      return;
    EndpointPtr from = weak_from.lock();
    if (!from)
      return;
    from->SetReadingPaused(true);
    // |to| may have drained before the pause, with no one to hear it.
    if (to->queued_send_bytes() <= kRelayUnsentMark)
      from->SetReadingPaused(false);
  };
  client.on_peer_closed = [to] { to->Close(); };
  client.close_with_peer = true;
  // What the other half sends into |from| has gone out: it reads again.
  client.unsent_mark = kRelayUnsentMark;
  client.on_unsent_drained = [weak_to] {
    if (EndpointPtr to = weak_to.lock())
      to->SetReadingPaused(false);
  };
  return client;
}

}  // namespace

void Fuse(EndpointPtr a, EndpointPtr b) {
  // A fused end belongs to the relay: writes held by its former owner
  // would otherwise wait until it closes.
  a->ReleaseWrites();
  b->ReleaseWrites();
  a->SetClient(Relay(a, b));
  b->SetClient(Relay(b, a));
}

}  // namespace mojo::core
