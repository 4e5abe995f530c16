// One end of a message pipe: an AF_UNIX stream socket with an unbounded
// user-space send queue. Messages are framed as
//   uint32 num_bytes, uint32 num_handles, num_bytes of message data
// and the handles travel beside the first byte as SCM_RIGHTS descriptors.
// A frame whose handles carry transfer notes (see SetTransferNote) sets the
// top bit of num_handles; its data then ends with the notes, one after the
// other, and a uint32 length for each handle:
//   message data, note 0 ... note n-1, uint32 length 0 ... length n-1
// (num_bytes counts them all). Frames without notes are unchanged.
// All socket I/O after the first write attempt happens on the I/O thread.
#ifndef MOJO_CORE_ENDPOINT_H_
#define MOJO_CORE_ENDPOINT_H_

#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "mojo/core/held_input_handles.h"

namespace mojo::core {

class Endpoint;
using EndpointPtr = std::shared_ptr<Endpoint>;

// A message as it crosses a pipe: bytes and the pipe ends it carries. A
// received handle that could not be adopted (not a socket) is null.
struct RawMessage {
  std::vector<uint8_t> bytes;
  std::vector<EndpointPtr> handles;
};

// Largest message and handle count accepted from a peer.
inline constexpr uint32_t kMaxMessageBytes = 128u * 1024 * 1024;
inline constexpr uint32_t kMaxMessageHandles = 128;
// Largest transfer note a handle may carry.
inline constexpr size_t kMaxTransferNoteBytes = 32;
// In a frame's handle count: the handles carry notes.
inline constexpr uint32_t kHandleNotesFlag = 1u << 31;

class Endpoint : public std::enable_shared_from_this<Endpoint> {
 public:
  // Called without the endpoint's lock, one call at a time and in order,
  // on the thread that read the message or set the client (usually the I/O
  // thread), or (on_peer_closed) that read another end and closed this one
  // for holding too many descriptors (see HeldInputHandles). Should only
  // queue or forward, and never wait for this end's own delivery
  // (SetClient on this end from inside a call does not wait).
  struct Client {
    std::function<void(RawMessage)> on_message;
    std::function<void()> on_peer_closed;
    // Close this end too once the peer has gone (relays).
    bool close_with_peer = false;
    // The client's own thread watches fd() and calls OnReadable, instead of
    // the I/O thread (saves a thread hop per message).
    bool reads_on_own_thread = false;
    // Called (with the lock held) when a pending end gets its socket.
    std::function<void()> on_fd_assigned;
    // Called without the lock, on whichever thread wrote (usually the I/O
    // thread), when the bytes waiting unsent have fallen to |unsent_mark|
    // or below after being above it; also once when the client is set
    // while they are at or below it. May run on two threads at once.
    size_t unsent_mark = 0;
    std::function<void()> on_unsent_drained;
  };

  static std::pair<EndpointPtr, EndpointPtr> CreatePair();
  // Adopts a connected stream socket; returns null (closing fd) otherwise.
  static EndpointPtr Adopt(int fd);
  // An end whose socket arrives later (AssignFd) or never (FailPending).
  static EndpointPtr CreatePending();

  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // Queues a message; never blocks. Dropped once this end is closed. A
  // send the system refuses for any reason but the peer going (too many
  // descriptors in flight, say) closes the pipe as the peer closing would,
  // with a log line.
  void Send(RawMessage message);

  // While writes are held, Send only queues: the frames go out together
  // (many to a write) once they are released, or when this end closes or
  // is transferred. For a sender of bursts of one-way messages.
  void HoldWrites();
  void ReleaseWrites();

  // Starts (client set) or stops (client empty) delivery. Messages read
  // earlier and not delivered go to the new client first, then a pending
  // peer closure. A delivery under way on another thread finishes first,
  // so the old client hears nothing after this returns (unless this is
  // called from inside a client call, which never waits).
  void SetClient(Client client);

  // Returns messages already handed to a client but not consumed, so that
  // the next client sees them first (used when a binding lets go).
  void Requeue(std::deque<RawMessage> messages);

  // Drops the outgoing messages the socket has not taken yet (for a peer
  // that does not read them, before the end is closed).
  void DiscardUnsent();
  // Drops some of the outgoing messages that carry pipe ends and that the
  // socket has not begun to take, closing those ends (what a peer that
  // does not read holds for a sender that has gone). |from_newest| names
  // them by their place among such messages, 0 the newest: the socket
  // takes the oldest first, so the places stay the same while it writes.
  // One the socket has begun to take meanwhile stays. Returns how many
  // went.
  size_t DiscardUnsentWithHandles(const std::vector<size_t>& from_newest);

  // Closes this end. Queued outgoing messages are still written; the
  // socket closes once they are. Does not wait for a delivery under way on
  // another thread (stop it with SetClient({}) first where that matters).
  void Close();

  // Socket for a pending end. FailPending makes it look peer-closed.
  void AssignFd(int fd);
  void FailPending();

  // Gives up this end so it can travel to another process: returns a
  // socket the receiver adopts. If the end still holds queued messages in
  // either direction (or has no socket yet), a local relay keeps them in
  // order and the returned socket is the relay's far end.
  int ReleaseForTransfer();

  bool peer_closed() const;

  // Bytes sent on this end that the socket has not taken yet.
  size_t queued_send_bytes() const;
  // Pipe ends (each a descriptor of this process) inside the messages the
  // socket has not taken yet.
  size_t queued_send_handles() const;
  // Bytes the socket has taken from this end so far: while something waits
  // unsent, a count that stands still means the peer reads nothing.
  uint64_t sent_bytes() const;

  // What this end holds for a message that has not fully arrived: buffer
  // bytes (which grow with the bytes that have come, never with what a
  // header claims) and received descriptors not yet claimed by a message
  // (never more than the message being read may carry, and within the
  // process's budget, HeldInputHandles).
  size_t held_input_bytes() const;
  size_t held_input_handles() const;

  // A few bytes (at most kMaxTransferNoteBytes) that travel with this end
  // when it is sent in a message, to whoever takes the end out of it: the
  // state of a data-pipe end that its next holder needs at once. Set just
  // before the end is given up; taken by its next holder.
  void SetTransferNote(std::vector<uint8_t> note);
  std::vector<uint8_t> TakeTransferNote();

  // While paused, nothing more is read from the socket (what was read is
  // still delivered). A relay pauses the end it reads while the end it
  // writes into holds too much unsent. A client that reads on its own
  // thread stops its own watch meanwhile (OnReadable then reads nothing).
  void SetReadingPaused(bool paused);

  // From now on the client reads on its own thread (see Client).
  void SetReadsOnOwnThread();

  // The socket, for a client that reads on its own thread; -1 if none yet.
  int fd() const;
  // The user that made this end's socket pair, as the kernel recorded it
  // (SO_PEERCRED; for a socket from a connection, the user on the other
  // side): what this end's peer is charged to. Read once, when first asked
  // with a socket; nullopt without a socket or when it cannot be read.
  std::optional<uid_t> maker_user() const;
  // True once the end has read its peer's closure (stop watching then).
  bool read_finished() const;

  // Internal: called by the I/O thread. Each message that carries handles
  // goes to the client before further descriptors are read.
  void OnReadable();
  void OnWritable();
  uint64_t id() const { return id_; }

 private:
  struct Frame {
    uint8_t prefix[8];
    std::vector<uint8_t> body;
    std::vector<int> fds;
    size_t written = 0;
  };

  explicit Endpoint(int fd);

  void SendFrameLocked(Frame frame);
  void FlushLocked();
  // Notes whether the unsent bytes crossed the client's mark.
  void CheckUnsentMarkLocked();
  // The client's on_unsent_drained when a fall below the mark is due, to
  // be called once the lock is released.
  std::function<void()> TakeUnsentDrainedLocked();
  void UpdateWatchLocked();
  // Reads from the socket, at most |*budget_left| bytes (less what it
  // reads). Ends that must close because the process holds too many
  // descriptors for unfinished messages land in |to_close|, to be closed
  // once this end's lock is released. True when it stopped only so that
  // the client has a message's handles first.
  bool ReadLocked(std::vector<EndpointPtr>* to_close, size_t* budget_left);
  // After reading: an idle pipe keeps no buffer, one with part of a
  // message no more than twice that part.
  void TrimReadBufferLocked();
  bool ParseLocked();
  // Makes room for |room| more bytes after what read_buf_ holds.
  void GrowReadBufferLocked(size_t room);
  // Gives the large message being read room for at least |need| bytes.
  void ReserveLargeLocked(size_t need);
  // Bytes that have reached the socket and wait to be read.
  size_t UnreadInSocketLocked() const;
  // How many received descriptors the message being read may still claim.
  size_t HandlesAllowedLocked() const;
  // Tells HeldInputHandles what this end holds for its unfinished message,
  // charged to its maker's user; beyond the process's budget, the ends to
  // close land in |to_close|, or this end fails its read if it is one.
  void ChargeHeldHandlesLocked(std::vector<EndpointPtr>* to_close);
  void UnchargeHeldHandlesLocked();
  void LogHeldHandlesFaultLocked();
  // Closes this end's pipe (as a peer breaking the protocol would) if it
  // still holds descriptors for an unfinished message while the process
  // is beyond its budget.
  void CloseForHeldHandles();
  // Reading has ended (the peer closed, or broke the protocol): what was
  // held for input that cannot complete now (buffers, descriptors) goes at
  // once.
  void FailReadLocked();
  // Takes the handles that |handles_field| (a frame's second word) names
  // from the received ones, with their notes, and queues |message| for the
  // client.
  bool FinishMessageLocked(RawMessage message, uint32_t handles_field);
  // Hands queued messages, then a pending peer closure, to the client with
  // the lock released (a client may send into another end, whose own
  // delivery may be sending into this one). One thread delivers at a time.
  void DeliverLocked(std::unique_lock<std::mutex>& hold);
  // Waits until no other thread delivers for this end. False, at once, on
  // a thread that is delivering for some end itself: it must never wait,
  // or a client that replaces itself would wait for its own call, and two
  // deliveries that each set a client on the other's end for each other.
  bool AwaitDeliveryLocked(std::unique_lock<std::mutex>& hold);
  std::optional<uid_t> MakerUserLocked() const;
  void CloseFdLocked();
  void DropQueuesLocked();
  // Gives the socket away unclosed; this end counts as closed after.
  int TakeFdLocked();

  const uint64_t id_;
  mutable std::mutex lock_;
  int fd_ = -1;
  bool pending_ = false;
  bool closing_ = false;       // Close() called; writes continue.
  bool writes_held_ = false;   // HoldWrites(): Send only queues.
  bool write_broken_ = false;  // Peer gone for writing.
  bool read_eof_ = false;      // Socket read side finished.
  bool reading_paused_ = false;
  bool above_unsent_mark_ = false;  // send_queue_bytes_ > client's mark.
  bool unsent_drained_ = false;     // on_unsent_drained is due.
  std::vector<uint8_t> transfer_note_;
  uint32_t watched_events_ = 0;
  std::deque<Frame> send_queue_;
  size_t send_queue_bytes_ = 0;  // Not yet written, of send_queue_.
  size_t send_queue_fds_ = 0;    // Not yet passed on, of send_queue_.
  uint64_t sent_bytes_ = 0;      // Taken by the socket, ever.
  std::deque<RawMessage> incoming_;  // Parsed, awaiting delivery.
  size_t incoming_handles_ = 0;      // The handles they carry.
  Client client_;
  bool delivering_ = false;     // A thread runs DeliverLocked.
  int waiting_to_deliver_ = 0;  // Threads waiting for it to finish.
  std::condition_variable delivery_done_;
  // Read state.
  // Unparsed input is read_buf_[read_start_, read_end_) of
  // read_capacity_ bytes. It is never zero-filled; a read pass that leaves
  // nothing unparsed releases it (an idle pipe holds no buffer), and one
  // that leaves part of a message keeps no more than twice that (it grows
  // by what the socket holds, never by what a header claims).
  std::unique_ptr<uint8_t[]> read_buf_;
  size_t read_capacity_ = 0;
  size_t read_start_ = 0;
  size_t read_end_ = 0;
  std::deque<int> received_fds_;
  size_t charged_handles_ = 0;  // Of those, as HeldInputHandles knows.
  // The user that wrote the descriptors held now (SCM_CREDENTIALS of the
  // read that brought them); none when the socket did not say.
  std::optional<HeldInputHandles::Peer> held_writer_;
  // maker_user(), once read.
  mutable bool maker_user_read_ = false;
  mutable std::optional<uid_t> maker_user_;
  bool protocol_error_ = false;
  // A large message whose body is read straight into its own buffer
  // (no copy out of read_buf_): the bytes so far, its size and its handles
  // field. The buffer's capacity is twice what has come (counting what
  // waits in the socket), never past the size, and only bytes that have
  // come are written into it, so that a header alone costs nothing. Its
  // size may run ahead of large_filled_: a kept buffer's bytes are
  // already written.
  std::optional<RawMessage> large_;
  size_t large_filled_ = 0;
  size_t large_size_ = 0;
  uint32_t large_handles_ = 0;
};

// Two ends that relay every message to each other's peer, so the peers of
// |a| and |b| talk as if they were one pipe. Writes held on either end are
// released. A relay stops reading one end while the other holds more than
// kRelayUnsentMark bytes unsent, so that a peer that does not read leaves
// its backlog in the sender's queue rather than in the relay.
inline constexpr size_t kRelayUnsentMark = 1024 * 1024;
void Fuse(EndpointPtr a, EndpointPtr b);

}  // namespace mojo::core

#endif  // MOJO_CORE_ENDPOINT_H_
