/*
 * Runs the daemon's end of the link on callbacks from descriptor watchers: accepting a dock sets
 * up the read watcher, each packet read is checked, noted and answered, and then its payload goes
 * to the data callback. Everything sent passes through Write(), which queues packets while the
 * socket is full and lets OnCanWrite() drain them in order. CloseConnection() is the one way a
 * connection ends, and it clears what belonged to that dock. Sequence numbers, counters and
 * answers set for single frames carry over to the next connection.
 */
#include "testing/dockd/fake_dockd.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "base/strings/string_number_conversions.h"
#include "iot_services/usb_dock/link/dockd_frame.h"

namespace ondrel::testing {
namespace {

// Packets may be larger than a valid frame; they are read whole to report
// them.
constexpr size_t kReadBufferSize = 65536;
// Packets read per readiness before letting other work run.
constexpr int kReadsPerWakeUp = 64;

// A type outside the four known ones is still reported, as "TYPE" and its decimal number.
std::string TypeName(uint16_t type) {
  switch (type) {
    case static_cast<uint16_t>(DockdFrameType::kData):
      return "DATA";
    case static_cast<uint16_t>(DockdFrameType::kLinkStatus):
      return "LINK";
    case static_cast<uint16_t>(DockdFrameType::kAck):
      return "ACK";
    case static_cast<uint16_t>(DockdFrameType::kNack):
      return "NACK";
  }
  return "TYPE" + base::NumberToString(type);
}

// Low byte first: 0x0102 becomes the bytes 02 01.
std::string U16Payload(uint16_t value) {
  std::string payload(2, '\0');
  payload[0] = static_cast<char>(value & 0xFF);
  payload[1] = static_cast<char>(value >> 8);
  return payload;
}

}  // namespace

FakeDockd::FakeDockd(Transcript* transcript) : transcript_(transcript) {}

// The watchers go before the descriptors they watch are closed. The socket file is removed only
// while this object still listens; after StopListening() or a failed bind the path is left alone.
FakeDockd::~FakeDockd() {
  read_watcher_.reset();
  write_watcher_.reset();
  accept_watcher_.reset();
  if (listener_.is_valid()) unlink(path_.value().c_str());
}

bool FakeDockd::Listen(const base::FilePath& path) {
  path_ = path;
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  // A path as long as sun_path is refused too, because the terminating NUL needs a byte.
  if (path.value().size() >= sizeof(address.sun_path)) {
    LOG(ERROR) << "Socket path too long: " << path.value();
    return false;
  }
  strncpy(address.sun_path, path.value().c_str(), sizeof(address.sun_path) - 1);
  // SOCK_SEQPACKET keeps packet boundaries, so one recv() gives one packet and no reassembly is
  // needed.
  listener_.reset(
      socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!listener_.is_valid()) {
    PLOG(ERROR) << "socket";
    return false;
  }
  // bind() fails with EADDRINUSE when the file exists, for example after an earlier run that was
  // killed.
  unlink(path.value().c_str());
  if (bind(listener_.get(), reinterpret_cast<sockaddr*>(&address),
           sizeof(address)) != 0 ||
      listen(listener_.get(), 4) != 0) {
    PLOG(ERROR) << "Unable to listen at " << path.value();
    listener_.reset();
    return false;
  }
  accept_watcher_ = base::FileDescriptorWatcher::WatchReadable(
      listener_.get(),
      base::BindRepeating(&FakeDockd::OnCanAccept, weak_factory_.GetWeakPtr()));
  Note("dockd: listening at " + path.value());
  return true;
}

// A second call for the same sequence before the frame comes replaces the first.
void FakeDockd::SetAnswerForFrame(uint16_t sequence, FrameAnswer answer) {
  frame_answers_[sequence] = answer;
}

// The answer is sent even when |sequence| is not in the list; if it is there more than once, one
// entry is removed per call.
void FakeDockd::AnswerWithheld(uint16_t sequence, bool ack) {
  auto it = std::find(withheld_.begin(), withheld_.end(), sequence);
  if (it != withheld_.end()) withheld_.erase(it);
  if (ack)
    SendAck(sequence);
  else
    SendNack(sequence);
}

void FakeDockd::SendLinkStatus(uint16_t status) {
  Note("dockd->dock LINK status=" + base::NumberToString(status));
  Write(BuildDockdFrame(static_cast<uint16_t>(DockdFrameType::kLinkStatus),
                        next_sequence_++, U16Payload(status)));
}

// With the limit of 4088, 5000 bytes go out as frames of 4088 and 912 bytes, each with its own
// sequence number. Empty |bytes| send nothing.
void FakeDockd::SendData(const std::string& bytes) {
  for (size_t offset = 0; offset < bytes.size();
       offset += kDockdMaxFramePayload) {
    const std::string piece = bytes.substr(
        offset, std::min(kDockdMaxFramePayload, bytes.size() - offset));
    const uint16_t sequence = next_sequence_++;
    Note("dockd->dock DATA seq=" + base::NumberToString(sequence) +
         " len=" + base::NumberToString(piece.size()));
    Write(BuildDockdFrame(static_cast<uint16_t>(DockdFrameType::kData),
                          sequence, piece));
  }
}

// Takes no number from next_sequence_, so the frames built here stay numbered without a gap.
void FakeDockd::SendPacket(const std::string& packet,
                           const std::string& description) {
  Note("dockd->dock RAW " + description + " bytes=" + HexForTranscript(packet));
  Write(packet);
}

// The frame has a sequence number of its own; the number being acknowledged travels in the
// payload.
void FakeDockd::SendAck(uint16_t sequence) {
  Note("dockd->dock ACK seq=" + base::NumberToString(sequence));
  Write(BuildDockdFrame(static_cast<uint16_t>(DockdFrameType::kAck),
                        next_sequence_++, U16Payload(sequence)));
}

void FakeDockd::SendNack(uint16_t sequence) {
  Note("dockd->dock NACK seq=" + base::NumberToString(sequence));
  Write(BuildDockdFrame(static_cast<uint16_t>(DockdFrameType::kNack),
                        next_sequence_++, U16Payload(sequence)));
}

void FakeDockd::DropConnection() {
  // The test keeps the connection callback from reporting an end when no dock was connected.
  if (connected()) CloseConnection("dockd: dropping the dock's connection");
}

void FakeDockd::StopListening() {
  DropConnection();
  accept_watcher_.reset();
  if (listener_.is_valid()) {
    listener_.reset();
    unlink(path_.value().c_str());
    Note("dockd: stopped listening at " + path_.value());
  }
}

void FakeDockd::OnCanAccept() {
  base::ScopedFD fd(HANDLE_EINTR(accept4(listener_.get(), nullptr, nullptr,
                                         SOCK_NONBLOCK | SOCK_CLOEXEC)));
  if (!fd.is_valid()) return;
  // The connection callback hears false for the old dock before it hears true for the new one.
  if (connected()) CloseConnection("dockd: a new dock replaces the old one");
  connection_ = std::move(fd);
  withheld_.clear();
  read_watcher_ = base::FileDescriptorWatcher::WatchReadable(
      connection_.get(),
      base::BindRepeating(&FakeDockd::OnCanRead, weak_factory_.GetWeakPtr()));
  Note("dockd: dock connected");
  // Sent before the callback runs, so link status comes ahead of anything the callback sends.
  if (link_up_on_connect_) SendLinkStatus(kDockdLinkUp);
  if (connection_callback_) connection_callback_.Run(true);
}

void FakeDockd::OnCanRead() {
  // A callback run from HandlePacket() may destroy this object or drop the connection, so both are
  // tested before each further read. Packets left after the last round make the socket readable
  // again, and the watcher calls back.
  base::WeakPtr<FakeDockd> self = weak_factory_.GetWeakPtr();
  std::string buffer(kReadBufferSize, '\0');
  for (int i = 0; i < kReadsPerWakeUp && self && connected(); ++i) {
    const ssize_t count =
        HANDLE_EINTR(recv(connection_.get(), buffer.data(), buffer.size(), 0));
    if (count < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      CloseConnection(std::string("dockd: read error: ") + strerror(errno));
      return;
    }
    if (count == 0) {
      CloseConnection("dockd: the dock closed its connection");
      return;
    }
    HandlePacket(buffer.substr(0, static_cast<size_t>(count)));
  }
}

void FakeDockd::HandlePacket(const std::string& packet) {
  const std::optional<DockdFrameHeader> header = DecodeDockdFrameHeader(packet);
  // The length in the header must equal the bytes that follow it exactly. A packet that fails is
  // noted and gets no answer, and the connection stays open.
  if (!header || header->sync != kDockdSyncWord ||
      header->length != packet.size() - kDockdFrameHeaderSize) {
    Note("dock->dockd MALFORMED bytes=" + HexForTranscript(packet));
    return;
  }
  Note("dock->dockd " + TypeName(header->type) +
       " seq=" + base::NumberToString(header->sequence) +
       " len=" + base::NumberToString(header->length));
  // Acks, Nacks and other types from the dock end here: they are in the transcript but are neither
  // counted nor answered.
  if (header->type != static_cast<uint16_t>(DockdFrameType::kData)) return;
  ++data_frames_received_;
  data_bytes_received_ += header->length;

  FrameAnswer answer = default_answer_;
  auto it = frame_answers_.find(header->sequence);
  // An answer set for one frame is used up, so a repeat of the same sequence gets the default
  // answer.
  if (it != frame_answers_.end()) {
    answer = it->second;
    frame_answers_.erase(it);
  }
  switch (answer) {
    case FrameAnswer::kAck:
      SendAck(header->sequence);
      break;
    case FrameAnswer::kNack:
      SendNack(header->sequence);
      break;
    case FrameAnswer::kWithhold:
      Note("dockd: withholding the answer to seq=" +
           base::NumberToString(header->sequence));
      withheld_.push_back(header->sequence);
      break;
  }
  // Runs after the answer, so an Ack precedes whatever the callback sends. Nacked and withheld
  // frames are passed on as well.
  if (data_callback_) data_callback_.Run(packet.substr(kDockdFrameHeaderSize));
}

void FakeDockd::Write(std::string packet) {
  if (!connected()) {
    Note("dockd: not connected, nothing sent");
    return;
  }
  // Sending directly is right only while nothing waits; otherwise this packet would overtake the
  // queued ones.
  if (write_queue_.empty()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an EPIPE error instead of a SIGPIPE that
    // would end the process. A SEQPACKET send takes the whole packet or none, so there is no rest
    // to keep.
    const ssize_t written = HANDLE_EINTR(
        send(connection_.get(), packet.data(), packet.size(), MSG_NOSIGNAL));
    if (written >= 0) return;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      CloseConnection(std::string("dockd: write error: ") + strerror(errno));
      return;
    }
    write_watcher_ = base::FileDescriptorWatcher::WatchWritable(
        connection_.get(), base::BindRepeating(&FakeDockd::OnCanWrite,
                                               weak_factory_.GetWeakPtr()));
  }
  write_queue_.push_back(std::move(packet));
}

void FakeDockd::OnCanWrite() {
  while (!write_queue_.empty()) {
    const std::string& packet = write_queue_.front();
    const ssize_t written = HANDLE_EINTR(
        send(connection_.get(), packet.data(), packet.size(), MSG_NOSIGNAL));
    if (written < 0) {
      // The packet stays at the front and is tried again when the socket is next writable.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return;
      CloseConnection(std::string("dockd: write error: ") + strerror(errno));
      return;
    }
    write_queue_.pop_front();
  }
  // A socket with free space is always writable, so a watcher left in place would fire over and
  // over.
  write_watcher_.reset();
}

// The watchers are removed while the descriptor is still open, and the queue is emptied so that
// the next dock gets no old frames. The callback comes last, when connected() is already false and
// it sees the final state.
void FakeDockd::CloseConnection(const std::string& why) {
  Note(why);
  read_watcher_.reset();
  write_watcher_.reset();
  write_queue_.clear();
  connection_.reset();
  withheld_.clear();
  if (connection_callback_) connection_callback_.Run(false);
}

void FakeDockd::Note(const std::string& line) {
  if (transcript_) transcript_->Add(line);
}

}  // namespace ondrel::testing
