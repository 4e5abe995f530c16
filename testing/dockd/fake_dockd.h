// FakeDockd: a stand-in for dockd, the USB link daemon. It listens on a
// SOCK_SEQPACKET unix socket, takes one dock connection at a time and
// speaks dockd's frame protocol: it answers each data frame from the dock
// with an Ack (or, as set up, a Nack or no answer at all), passes the
// payloads on, and sends data, link status, hand-made packets and drops
// as told. Everything it sees and does goes to a Transcript.
//
// It runs on the sequence that created it, which must watch file
// descriptors (an I/O task executor).

#ifndef TESTING_DOCKD_FAKE_DOCKD_H_
#define TESTING_DOCKD_FAKE_DOCKD_H_

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_descriptor_watcher_posix.h"
#include "base/files/file_path.h"
#include "base/files/scoped_file.h"
#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "testing/dockd/transcript.h"

namespace ondrel::testing {

class FakeDockd {
 public:
  enum class FrameAnswer { kAck, kNack, kWithhold };

  // Payload of each data frame the dock sends, in order.
  using DataCallback = base::RepeatingCallback<void(const std::string&)>;
  // True when a dock connects, false when its connection ends.
  using ConnectionCallback = base::RepeatingCallback<void(bool)>;

  // |transcript| (not owned) may be null.
  explicit FakeDockd(Transcript* transcript);
  FakeDockd(const FakeDockd&) = delete;
  FakeDockd& operator=(const FakeDockd&) = delete;
  ~FakeDockd();

  // Replaces any file at |path|. False (logged) on failure.
  bool Listen(const base::FilePath& path);
  const base::FilePath& path() const { return path_; }

  void set_data_callback(DataCallback callback) {
    data_callback_ = std::move(callback);
  }
  void set_connection_callback(ConnectionCallback callback) {
    connection_callback_ = std::move(callback);
  }
  // Announce LinkStatus up as soon as a dock connects (default true), as
  // dockd does while a tablet is attached.
  void set_link_up_on_connect(bool link_up) { link_up_on_connect_ = link_up; }
  // How frames without an answer of their own are answered (default Ack).
  void set_default_answer(FrameAnswer answer) { default_answer_ = answer; }
  // How the frame with |sequence| is answered, the next time it comes.
  void SetAnswerForFrame(uint16_t sequence, FrameAnswer answer);

  bool connected() const { return connection_.is_valid(); }
  // Sequence numbers of frames whose answer is withheld, in arrival order.
  const std::vector<uint16_t>& withheld() const { return withheld_; }
  // Sends the withheld answer for |sequence| now.
  void AnswerWithheld(uint16_t sequence, bool ack);

  void SendLinkStatus(uint16_t status);
  // Sends |bytes| as data frames of at most 4088 bytes each.
  void SendData(const std::string& bytes);
  // Sends one packet exactly as given (for malformed packets).
  void SendPacket(const std::string& packet, const std::string& description);
  void SendAck(uint16_t sequence);
  void SendNack(uint16_t sequence);
  // Closes the dock's connection; the dock may connect again.
  void DropConnection();
  // Goes away as dockd does when it ends: closes the connection and the
  // listening socket and removes the socket file. Listen() again to come
  // back.
  void StopListening();

  uint64_t data_frames_received() const { return data_frames_received_; }
  uint64_t data_bytes_received() const { return data_bytes_received_; }

 private:
  void OnCanAccept();
  void OnCanRead();
  void OnCanWrite();
  void HandlePacket(const std::string& packet);
  void Write(std::string packet);
  void CloseConnection(const std::string& why);
  void Note(const std::string& line);

  Transcript* const transcript_;
  base::FilePath path_;
  base::ScopedFD listener_;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> accept_watcher_;
  base::ScopedFD connection_;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> read_watcher_;
  std::unique_ptr<base::FileDescriptorWatcher::Controller> write_watcher_;
  std::deque<std::string> write_queue_;
  DataCallback data_callback_;
  ConnectionCallback connection_callback_;
  bool link_up_on_connect_ = true;
  FrameAnswer default_answer_ = FrameAnswer::kAck;
  std::map<uint16_t, FrameAnswer> frame_answers_;
  std::vector<uint16_t> withheld_;
  uint16_t next_sequence_ = 1;
  uint64_t data_frames_received_ = 0;
  uint64_t data_bytes_received_ = 0;
  base::WeakPtrFactory<FakeDockd> weak_factory_{this};
};

}  // namespace ondrel::testing

#endif  // TESTING_DOCKD_FAKE_DOCKD_H_
