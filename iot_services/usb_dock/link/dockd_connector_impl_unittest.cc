#include "iot_services/usb_dock/link/dockd_connector_impl.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/files/scoped_file.h"
#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/task_environment.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/link/dockd_frame.h"

namespace ondrel {
namespace {

using State = DockdConnectorImpl::State;

std::string U16(uint16_t value) {
  return std::string{static_cast<char>(value & 0xFF),
                     static_cast<char>(value >> 8)};
}

// A connector driven over a socket pair: the test plays dockd on |peer_|.
class DockdConnectorTest : public ::testing::Test {
 protected:
  DockdConnectorTest()
      : connector_(base::BindRepeating(&DockdConnectorTest::MakeSocket,
                                       base::Unretained(this))) {}

  base::ScopedFD MakeSocket() {
    attempt_times_.push_back(base::TimeTicks::Now());
    // A connector that tried again without waiting would spin for ever
    // under mock time; past this many attempts it connects.
    if (refuse_connections_ && attempt_times_.size() < 1000)
      return base::ScopedFD();
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds) != 0) return {};
    if (send_buffer_size_) {
      setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &send_buffer_size_,
                 sizeof(send_buffer_size_));
    }
    peer_.reset(fds[1]);
    return base::ScopedFD(fds[0]);
  }

  void StartConnected() {
    connector_.Start(
        base::BindRepeating(&DockdConnectorTest::OnData, base::Unretained(this)),
        base::BindRepeating(&DockdConnectorTest::OnLink,
                            base::Unretained(this)));
    env_.RunUntilIdle();
    ASSERT_EQ(connector_.state_for_testing(), State::kConnected);
  }

  DockdConnector::SendDoneCallback Done(const std::string& name) {
    return base::BindOnce(
        [](std::vector<std::string>* log, std::string name, bool ok) {
          log->push_back(name + (ok ? ":true" : ":false"));
        },
        &completions_, name);
  }

  // Packets the connector wrote, read from the peer without blocking.
  std::vector<std::string> ReadPackets() {
    std::vector<std::string> packets;
    char buffer[8192];
    for (;;) {
      const ssize_t n = recv(peer_.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
      if (n <= 0) break;
      packets.emplace_back(buffer, static_cast<size_t>(n));
    }
    return packets;
  }

  void PeerSend(const std::string& packet) {
    ASSERT_EQ(send(peer_.get(), packet.data(), packet.size(), 0),
              static_cast<ssize_t>(packet.size()));
    env_.RunUntilIdle();
  }
  void PeerAnswer(DockdFrameType type, uint16_t seq) {
    PeerSend(BuildDockdFrame(static_cast<uint16_t>(type), 0, U16(seq)));
  }

  void OnData(std::string data) {
    events_.push_back("data:" + data);
    data_.push_back(std::move(data));
  }
  void OnLink(HostLinkEvent event) {
    events_.push_back("link:" + std::to_string(static_cast<int>(event)));
    links_.push_back(event);
  }

  // Writes frames until the socket pushes back; returns how many.
  int SendUntilWriteBlocked() {
    int sent = 0;
    while (connector_.state_for_testing() != State::kWriteBlocked &&
           sent < 500) {
      connector_.Send(std::string(4088, 'x'),
                      Done("s" + std::to_string(sent++)));
    }
    return sent;
  }
  // dockd reads what the dock wrote until the dock has written it all.
  void PeerReadsEverything() {
    for (int round = 0; round < 1000 && connector_.state_for_testing() ==
                                            State::kWriteBlocked;
         ++round) {
      ReadPackets();
      env_.RunUntilIdle();
    }
  }

  base::test::TaskEnvironment env_{base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  bool refuse_connections_ = false;
  int send_buffer_size_ = 0;
  std::vector<base::TimeTicks> attempt_times_;
  base::ScopedFD peer_;
  std::vector<std::string> completions_;
  std::vector<std::string> data_;
  std::vector<HostLinkEvent> links_;
  // Data ("data:...") and link events ("link:N") in the order they came.
  std::vector<std::string> events_;
  DockdConnectorImpl connector_;
};

TEST_F(DockdConnectorTest, CutsSendsIntoFramesOfAtMost4088Bytes) {
  struct Case {
    size_t size;
    std::vector<size_t> frame_lengths;
  };
  const Case cases[] = {{0, {}}, {1, {1}}, {4088, {4088}}, {4089, {4088, 1}},
                        {3 * 4088, {4088, 4088, 4088}}};
  StartConnected();
  uint16_t next_seq = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    completions_.clear();
    std::string data(c.size, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
    connector_.Send(data, Done("send"));
    const std::vector<std::string> packets = ReadPackets();
    ASSERT_EQ(packets.size(), c.frame_lengths.size());
    std::string reassembled;
    for (size_t i = 0; i < packets.size(); ++i) {
      const std::string& packet = packets[i];
      const uint16_t seq = next_seq++;
      // Header: sync 0x4767, type 1, length, sequence; little-endian.
      EXPECT_EQ(packet.substr(0, 8),
                std::string("\x67\x47\x01\x00", 4) +
                    U16(static_cast<uint16_t>(c.frame_lengths[i])) + U16(seq));
      EXPECT_EQ(packet.size(), 8 + c.frame_lengths[i]);
      reassembled += packet.substr(8);
    }
    EXPECT_EQ(reassembled, data);
    if (c.size == 0) {
      EXPECT_EQ(completions_, std::vector<std::string>({"send:true"}));
      continue;
    }
    // Completes once, after the last frame's Ack.
    for (size_t i = 0; i < packets.size(); ++i) {
      EXPECT_TRUE(completions_.empty());
      PeerAnswer(DockdFrameType::kAck,
                 static_cast<uint16_t>(next_seq - packets.size() + i));
    }
    EXPECT_EQ(completions_, std::vector<std::string>({"send:true"}));
  }
}

TEST_F(DockdConnectorTest, NackFailsTheSendAtOnce) {
  StartConnected();
  connector_.Send(std::string(4089, 'x'), Done("a"));  // frames 1 and 2
  connector_.Send("y", Done("b"));                     // frame 3
  PeerAnswer(DockdFrameType::kNack, 1);
  EXPECT_EQ(completions_, std::vector<std::string>({"a:false"}));
  PeerAnswer(DockdFrameType::kAck, 2);
  PeerAnswer(DockdFrameType::kAck, 3);
  EXPECT_EQ(completions_, std::vector<std::string>({"a:false", "b:true"}));
}

TEST_F(DockdConnectorTest, FrameNumbersWrapFrom65535ToZero) {
  StartConnected();
  connector_.set_next_sequence_for_testing(65535);
  connector_.Send(std::string(4089, 'x'), Done("a"));  // frames 65535 and 0
  connector_.Send("y", Done("b"));                     // frame 1
  const std::vector<std::string> packets = ReadPackets();
  ASSERT_EQ(packets.size(), 3u);
  EXPECT_EQ(packets[0].substr(6, 2), U16(65535));
  EXPECT_EQ(packets[1].substr(6, 2), U16(0));
  EXPECT_EQ(packets[2].substr(6, 2), U16(1));
  PeerAnswer(DockdFrameType::kAck, 0);
  PeerAnswer(DockdFrameType::kAck, 1);
  EXPECT_EQ(completions_, std::vector<std::string>({"b:true"}));
  PeerAnswer(DockdFrameType::kAck, 65535);
  EXPECT_EQ(completions_, std::vector<std::string>({"b:true", "a:true"}));
}

TEST_F(DockdConnectorTest, FailedAttemptsBackOffFrom100MsTo5Seconds) {
  refuse_connections_ = true;
  const base::TimeTicks start = base::TimeTicks::Now();
  connector_.Start(base::DoNothing(), base::DoNothing());
  env_.FastForwardBy(base::TimeDelta::FromSeconds(30));
  // The first attempt goes out at once; then the wait doubles.
  ASSERT_FALSE(attempt_times_.empty());
  EXPECT_EQ(attempt_times_[0], start);
  const int64_t expected[] = {100, 200, 400, 800, 1600, 3200, 5000, 5000};
  ASSERT_GE(attempt_times_.size(), std::size(expected) + 1);
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ((attempt_times_[i + 1] - attempt_times_[i]).InMilliseconds(),
              expected[i])
        << "after failure " << i + 1;
  }

  // A connection that worked ends the back-off: after its drop the next
  // attempt goes out at once.
  refuse_connections_ = false;
  env_.FastForwardBy(base::TimeDelta::FromSeconds(5));
  ASSERT_EQ(connector_.state_for_testing(), State::kConnected);
  connector_.Send("a", base::DoNothing());
  PeerAnswer(DockdFrameType::kAck, 1);
  const size_t attempts = attempt_times_.size();
  peer_.reset();
  env_.RunUntilIdle();
  EXPECT_EQ(attempt_times_.size(), attempts + 1);
  EXPECT_EQ(attempt_times_.back(), base::TimeTicks::Now());
  EXPECT_EQ(connector_.state_for_testing(), State::kConnected);
}

// A dockd that takes the connection and ends it before it did anything
// the dock acts on must not make the dock reconnect in a busy loop: a
// frame with the right sync word is not enough.
TEST_F(DockdConnectorTest, AConnectionEndedBeforeItCarriedAFrameIsAFailure) {
  std::string wrong_sync = BuildDockdFrame(2, 0, U16(1));
  wrong_sync[0] = 0x68;
  // What dockd does with the frame the dock sends on each connection.
  enum class Answer { kNone, kAck, kNack, kStrayAck };
  const struct {
    const char* name;
    std::string packet;  // what dockd sends before it ends the connection
    Answer answer;
    bool request_taken;  // the router took a whole request
    base::TimeDelta open_for;
    // Milliseconds from each of two ends to the next attempt.
    std::vector<int64_t> waits;
  } kCases[] = {
      {"closed at once", "", Answer::kNone, false, base::TimeDelta(),
       {100, 200}},
      {"a packet shorter than a header", std::string("\x67\x47\x02", 3),
       Answer::kNone, false, base::TimeDelta(), {100, 200}},
      {"a wrong sync word", wrong_sync, Answer::kNone, false,
       base::TimeDelta(), {100, 200}},
      {"open for just under 5 s", "", Answer::kNone, false,
       base::TimeDelta::FromMilliseconds(4990), {100, 200}},
      {"link status", BuildDockdFrame(2, 0, U16(1)), Answer::kNone, false,
       base::TimeDelta(), {100, 200}},
      {"a frame of a type the dock ignores", BuildDockdFrame(3, 0, "zz"),
       Answer::kNone, false, base::TimeDelta(), {100, 200}},
      {"data, not a whole request", BuildDockdFrame(1, 0, "zz"),
       Answer::kNone, false, base::TimeDelta(), {100, 200}},
      {"an Ack for no pending frame", "", Answer::kStrayAck, false,
       base::TimeDelta(), {100, 200}},
      {"a Nack for the dock's frame", "", Answer::kNack, false,
       base::TimeDelta(), {100, 200}},
      {"an Ack for the dock's frame", "", Answer::kAck, false,
       base::TimeDelta(), {0, 0}},
      {"a whole request", BuildDockdFrame(1, 0, "zz"), Answer::kNone, true,
       base::TimeDelta(), {0, 0}},
      {"open for 5 s", "", Answer::kNone, false,
       base::TimeDelta::FromSeconds(5), {0, 0}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    connector_.Stop();
    connector_.Start(base::DoNothing(), base::DoNothing());
    env_.RunUntilIdle();
    std::vector<int64_t> waits;
    for (size_t i = 0; i < c.waits.size(); ++i) {
      ASSERT_EQ(connector_.state_for_testing(), State::kConnected);
      if (!c.packet.empty()) {
        ASSERT_EQ(send(peer_.get(), c.packet.data(), c.packet.size(), 0),
                  static_cast<ssize_t>(c.packet.size()));
      }
      if (c.answer != Answer::kNone) {
        connector_.Send("d", base::DoNothing());
        const std::vector<std::string> packets = ReadPackets();
        ASSERT_EQ(packets.size(), 1u);
        const uint16_t seq = DecodeDockdFrameHeader(packets[0])->sequence;
        if (c.answer == Answer::kStrayAck)
          PeerAnswer(DockdFrameType::kAck, static_cast<uint16_t>(seq + 100));
        else
          PeerAnswer(c.answer == Answer::kAck ? DockdFrameType::kAck
                                              : DockdFrameType::kNack,
                     seq);
      }
      if (c.request_taken) {
        env_.RunUntilIdle();
        connector_.MarkConnectionWorking();
      }
      env_.FastForwardBy(c.open_for);
      const base::TimeTicks ended = base::TimeTicks::Now();
      peer_.reset();
      const size_t attempts = attempt_times_.size();
      for (int step = 0; step < 600 && attempt_times_.size() == attempts;
           ++step) {
        env_.FastForwardBy(base::TimeDelta::FromMilliseconds(10));
      }
      ASSERT_EQ(attempt_times_.size(), attempts + 1);
      waits.push_back((attempt_times_.back() - ended).InMilliseconds());
    }
    EXPECT_EQ(waits, c.waits);
  }
}

TEST_F(DockdConnectorTest, ResetFailsPendingSendsInOrder) {
  StartConnected();
  connector_.Send("a", Done("a"));
  connector_.Send(std::string(5000, 'b'), Done("b"));
  connector_.Send("c", Done("c"));
  PeerAnswer(DockdFrameType::kAck, 2);  // half of b
  connector_.Stop();
  EXPECT_EQ(completions_,
            std::vector<std::string>({"a:false", "b:false", "c:false"}));
  EXPECT_EQ(connector_.state_for_testing(), State::kDisconnected);
  // Nothing is scheduled after Stop.
  const size_t attempts = attempt_times_.size();
  env_.FastForwardBy(base::TimeDelta::FromSeconds(30));
  EXPECT_EQ(attempt_times_.size(), attempts);
  // Sends without a connection fail at once.
  connector_.Send("d", Done("d"));
  EXPECT_EQ(completions_.back(), "d:false");

  // A later Start connects again; frame numbers continue.
  connector_.Start(base::DoNothing(), base::DoNothing());
  env_.RunUntilIdle();
  connector_.Send("e", Done("e"));
  const std::vector<std::string> packets = ReadPackets();
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].substr(6, 2), U16(5));
}

TEST_F(DockdConnectorTest, AResetAfterTheNumbersWrappedFailsSendsInOrder) {
  StartConnected();
  connector_.set_next_sequence_for_testing(65534);
  connector_.Send("a", Done("a"));                     // frame 65534
  connector_.Send(std::string(4089, 'b'), Done("b"));  // frames 65535, 0
  connector_.Send("c", Done("c"));                     // frame 1
  connector_.Stop();
  EXPECT_EQ(completions_,
            std::vector<std::string>({"a:false", "b:false", "c:false"}));
}

TEST_F(DockdConnectorTest, QueuesFramesWhileTheSocketPushesBack) {
  send_buffer_size_ = 1;  // the kernel's minimum
  StartConnected();
  int sent = 0;
  while (connector_.state_for_testing() != State::kWriteBlocked && sent < 500) {
    connector_.Send(std::string(4088, 'x'),
                    Done("s" + std::to_string(sent++)));
  }
  ASSERT_EQ(connector_.state_for_testing(), State::kWriteBlocked);
  // Later frames wait behind the queued ones, even small ones.
  connector_.Send("tail", Done("tail"));
  EXPECT_GE(connector_.queued_frames_for_testing(), 2u);

  // dockd reads everything; frames arrive whole and in order.
  std::vector<uint16_t> sequences;
  for (int round = 0; round < 1000 && connector_.state_for_testing() ==
                                          State::kWriteBlocked;
       ++round) {
    for (const std::string& packet : ReadPackets())
      sequences.push_back(static_cast<uint16_t>(
          static_cast<uint8_t>(packet[6]) | static_cast<uint8_t>(packet[7]) << 8));
    env_.RunUntilIdle();
  }
  for (const std::string& packet : ReadPackets())
    sequences.push_back(static_cast<uint16_t>(
        static_cast<uint8_t>(packet[6]) | static_cast<uint8_t>(packet[7]) << 8));
  EXPECT_EQ(connector_.state_for_testing(), State::kConnected);
  EXPECT_EQ(connector_.queued_frames_for_testing(), 0u);
  ASSERT_EQ(sequences.size(), static_cast<size_t>(sent + 1));
  for (size_t i = 0; i < sequences.size(); ++i)
    EXPECT_EQ(sequences[i], i + 1);

  // Each queued send still completes by its Ack.
  for (uint16_t seq : sequences) PeerAnswer(DockdFrameType::kAck, seq);
  EXPECT_EQ(completions_.size(), static_cast<size_t>(sent + 1));
  EXPECT_EQ(completions_.back(), "tail:true");
}

TEST_F(DockdConnectorTest, ABrokenSocketFailsQueuedSends) {
  base::test::ScopedLogCapture logs;
  send_buffer_size_ = 1;
  StartConnected();
  connector_.MarkConnectionWorking();  // the router took a request
  int sent = 0;
  while (connector_.state_for_testing() != State::kWriteBlocked &&
         sent < 500) {
    connector_.Send(std::string(4088, 'x'), Done("s"));
    ++sent;
  }
  ASSERT_EQ(connector_.state_for_testing(), State::kWriteBlocked);
  const size_t attempts = attempt_times_.size();
  // dockd goes away: the socket turns writable with an error, which must
  // fail the queued sends rather than leave them hanging or spin.
  peer_.reset();
  env_.RunUntilIdle();
  // Whichever readiness comes first ends the link, once.
  EXPECT_EQ(logs.CountContaining("Error in writing to dockd socket") +
                logs.CountContaining("Unable to read from socket"),
            1u);
  ASSERT_EQ(completions_.size(), static_cast<size_t>(sent));
  for (const std::string& c : completions_) EXPECT_EQ(c, "s:false");
  // It connected again at once.
  EXPECT_EQ(attempt_times_.size(), attempts + 1);
  EXPECT_EQ(connector_.state_for_testing(), State::kConnected);
  EXPECT_EQ(connector_.queued_frames_for_testing(), 0u);
}

// The byte limit keeps far fewer frames waiting than there are numbers:
// they run out only behind a send that dockd never answered (here, none
// is). Rather than refuse every send until the router's time-out, the dock
// resets the link at once, failing what is pending, with one line.
TEST_F(DockdConnectorTest, RunningOutOfFrameNumbersResetsTheLink) {
  base::test::ScopedLogCapture logs;
  StartConnected();
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    completions_.clear();
    const size_t attempts = attempt_times_.size();
    // dockd reads nothing and answers nothing: every frame number is taken.
    // The first send's failure sends again at once.
    connector_.Send("x", base::BindOnce(
                             [](DockdConnectorImpl* connector,
                                DockdConnector::SendDoneCallback again,
                                bool success) {
                               connector->Send("again", std::move(again));
                             },
                             &connector_, Done("again")));
    for (int i = 1; i < 65536; ++i) connector_.Send("x", Done("s"));
    EXPECT_TRUE(completions_.empty());
    connector_.Send("y", Done("over"));
    ASSERT_EQ(completions_.size(), 65537u);
    EXPECT_EQ(completions_.front(), "again:false");  // no connection
    EXPECT_EQ(std::count(completions_.begin(), completions_.end(), "s:false"),
              65535);
    EXPECT_EQ(completions_.back(), "over:false");
    EXPECT_EQ(connector_.queued_frames_for_testing(), 0u);
    // It connects again (after the back-off: dockd answered nothing), and
    // the next send goes out.
    env_.FastForwardBy(base::TimeDelta::FromSeconds(1));
    EXPECT_EQ(attempt_times_.size(), attempts + 1);
    ASSERT_EQ(connector_.state_for_testing(), State::kConnected);
    connector_.Send("z", Done("next"));
    const std::vector<std::string> packets = ReadPackets();
    ASSERT_EQ(packets.size(), 1u);
    PeerAnswer(DockdFrameType::kAck, DecodeDockdFrameHeader(packets[0])->sequence);
    EXPECT_EQ(completions_.back(), "next:true");
  }
  // One line for the first reset; within 10 s the second is held back.
  EXPECT_EQ(logs.CountContaining("Unable to Send(): too many frames await "
                                 "acknowledgement from dockd"),
            1u);
}

// While more than the limit waits for dockd's answers, the dock takes no
// new requests: data and link status wait, in order, while answers are
// still read, and go on once the answers brought the sends below the
// limit.
TEST_F(DockdConnectorTest, NoNewWorkWhileSendsWaitBeyondTheLimit) {
  StartConnected();
  const size_t one_send = 1 + DockdConnectorImpl::kSendOverheadBytes;
  connector_.set_max_pending_send_bytes_for_testing(2 * one_send - 1);
  connector_.Send("a", Done("a"));  // frame 1: within the limit
  PeerSend(BuildDockdFrame(1, 0, "first"));
  EXPECT_EQ(events_, std::vector<std::string>({"data:first"}));

  connector_.Send("b", Done("b"));  // frame 2: beyond it
  EXPECT_EQ(connector_.pending_send_bytes_for_testing(), 2 * one_send);
  PeerSend(BuildDockdFrame(1, 0, "held"));
  PeerSend(BuildDockdFrame(2, 0, U16(2)));
  PeerSend(BuildDockdFrame(1, 0, "also held"));
  // The tablet's bytes are a stream: small frames in a row share room.
  PeerSend(BuildDockdFrame(1, 0, ", in one piece"));
  EXPECT_EQ(connector_.held_packets_for_testing(), 3u);
  EXPECT_EQ(connector_.held_bytes_for_testing(),
            4 + 2 + 23 + 3 * DockdConnectorImpl::kHeldPacketOverheadBytes);
  PeerAnswer(DockdFrameType::kAck, 2);
  EXPECT_EQ(completions_, std::vector<std::string>({"b:true"}));
  EXPECT_EQ(events_, std::vector<std::string>(
                         {"data:first", "data:held", "link:0",
                          "data:also held, in one piece"}));
  EXPECT_EQ(connector_.held_packets_for_testing(), 0u);
  EXPECT_EQ(connector_.held_bytes_for_testing(), 0u);

  // A burst of small requests costs its bytes: the answer behind it is
  // read, and the burst goes on in pieces of a frame at most.
  connector_.Send("b2", Done("b2"));  // frame 3: beyond the limit again
  for (int i = 0; i < 1000; ++i) PeerSend(BuildDockdFrame(1, 0, "0123456789"));
  EXPECT_EQ(connector_.held_packets_for_testing(), 3u);
  PeerAnswer(DockdFrameType::kAck, 3);
  EXPECT_EQ(completions_.back(), "b2:true");
  ASSERT_EQ(events_.size(), 7u);
  EXPECT_EQ(events_[4].size(), 5 + 4080u);

  // Frames held when the link ends go with it.
  connector_.Send("c", Done("c"));
  PeerSend(BuildDockdFrame(1, 0, "lost"));
  ASSERT_EQ(connector_.held_packets_for_testing(), 1u);
  // The Acks above made the link one that worked: it connects again at
  // once.
  peer_.reset();
  env_.RunUntilIdle();
  EXPECT_EQ(connector_.state_for_testing(), State::kConnected);
  EXPECT_EQ(connector_.held_packets_for_testing(), 0u);
  EXPECT_EQ(std::count(events_.begin(), events_.end(), "data:lost"), 0);
  EXPECT_EQ(completions_, std::vector<std::string>(
                              {"b:true", "b2:true", "a:false", "c:false"}));
}

// While the socket pushes back the dock takes no new requests either; once
// it holds kMaxHeldBytes of frames it stops reading, so that what dockd
// sends stays in the socket, answers included, until the dock has written
// its queue.
TEST_F(DockdConnectorTest, NoNewWorkWhileWritesAreBlocked) {
  send_buffer_size_ = 1;
  StartConnected();
  const int sent = SendUntilWriteBlocked();
  ASSERT_EQ(connector_.state_for_testing(), State::kWriteBlocked);
  const std::string request(kDockdMaxFramePayload, 'r');
  int requests = 0;
  while (connector_.held_bytes_for_testing() <
             DockdConnectorImpl::kMaxHeldBytes &&
         requests < 1000) {
    PeerSend(BuildDockdFrame(1, 0, request));
    ++requests;
  }
  PeerSend(BuildDockdFrame(1, 0, "last"));
  PeerAnswer(DockdFrameType::kAck, 1);
  EXPECT_TRUE(events_.empty());
  EXPECT_EQ(connector_.held_packets_for_testing(),
            static_cast<size_t>(requests));
  EXPECT_TRUE(completions_.empty());  // the Ack waits in the socket

  PeerReadsEverything();
  ASSERT_EQ(connector_.state_for_testing(), State::kConnected);
  ASSERT_EQ(events_.size(), static_cast<size_t>(requests + 1));
  EXPECT_EQ(events_.back(), "data:last");
  EXPECT_EQ(completions_, std::vector<std::string>({"s0:true"}));
  EXPECT_GT(sent, 1);
}

// The time frames from dockd wait in the dock is the dock's, not the
// tablet's: the router leaves it out of a message's wait. It is counted
// only while frames are held.
TEST_F(DockdConnectorTest, TimeDataHeldCountsOnlyWhileFramesWait) {
  const base::TimeDelta kSecond = base::TimeDelta::FromSeconds(1);
  StartConnected();
  connector_.set_max_pending_send_bytes_for_testing(0);
  PeerSend(BuildDockdFrame(1, 0, "taken"));
  connector_.Send("a", Done("a"));  // beyond the limit: no new work
  env_.FastForwardBy(kSecond);      // but nothing waits
  EXPECT_EQ(connector_.TimeDataHeld(), base::TimeDelta());

  PeerSend(BuildDockdFrame(1, 0, "held"));
  env_.FastForwardBy(2 * kSecond);
  PeerSend(BuildDockdFrame(2, 0, U16(1)));  // held behind it
  env_.FastForwardBy(kSecond);
  EXPECT_EQ(connector_.TimeDataHeld(), 3 * kSecond);  // still holding
  PeerAnswer(DockdFrameType::kAck, 1);                // released
  EXPECT_EQ(data_, std::vector<std::string>({"taken", "held"}));
  env_.FastForwardBy(kSecond);
  EXPECT_EQ(connector_.TimeDataHeld(), 3 * kSecond);

  // A hold ends with the link too.
  connector_.Send("b", Done("b"));
  PeerSend(BuildDockdFrame(1, 0, "lost"));
  env_.FastForwardBy(kSecond);
  peer_.reset();
  env_.RunUntilIdle();
  env_.FastForwardBy(kSecond);
  EXPECT_EQ(connector_.TimeDataHeld(), 4 * kSecond);
}

TEST_F(DockdConnectorTest, DeliversDataAndLinkStatus) {
  StartConnected();
  PeerSend(BuildDockdFrame(1, 9, "hello"));
  PeerSend(BuildDockdFrame(2, 0, U16(1)));
  PeerSend(BuildDockdFrame(2, 0, U16(2)));
  PeerSend(BuildDockdFrame(2, 0, U16(3)));
  PeerSend(BuildDockdFrame(2, 0, U16(4)));  // not a status: ignored
  PeerSend(BuildDockdFrame(1, 0, ""));
  EXPECT_EQ(data_, std::vector<std::string>({"hello", ""}));
  EXPECT_EQ(links_, std::vector<HostLinkEvent>(
                        {HostLinkEvent::kLinkUp, HostLinkEvent::kLinkDown,
                         HostLinkEvent::kLinkResumed}));
}

TEST_F(DockdConnectorTest, DropsMalformedPacketsWithoutReadingPastThem) {
  base::test::ScopedLogCapture logs;
  StartConnected();
  connector_.Send("a", Done("a"));  // frame 1 pending
  struct Case {
    const char* name;
    std::string packet;
    const char* log;
    // Each kind is logged once per connection.
    size_t expected_logs;
  };
  const std::string header_only_ack =
      std::string("\x67\x47\x04\x00\x00\x00\x01\x00", 8);
  const Case cases[] = {
      {"seven bytes", std::string("\x67\x47\x01\x00\x00\x00\x00", 7),
       "shorter than a frame header", 1},
      {"length beyond the packet",
       std::string("\x67\x47\x01\x00\x10\x00\x00\x00", 8) + "abc",
       "length exceeds", 1},
      {"ack without its value", header_only_ack, "without its value", 1},
      {"link status of one byte",
       BuildDockdFrame(2, 0, std::string(1, '\x01')), "without its value", 0},
      {"ack with nothing of it pending", BuildDockdFrame(4, 0, U16(77)),
       "Ack for a frame that is not pending", 1},
      {"nack with nothing of it pending", BuildDockdFrame(5, 0, U16(77)),
       "Nack for a frame that is not pending", 1},
      {"type 0", BuildDockdFrame(0, 0, "zz"), "dockd", 0},
      {"type 3", BuildDockdFrame(3, 0, "zz"), "dockd", 0},
      {"type 6", BuildDockdFrame(6, 0, "zz"), "dockd", 0},
      {"link status 0", BuildDockdFrame(2, 0, U16(0)), "dockd", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    logs.Clear();
    PeerSend(c.packet);
    PeerSend(c.packet);
    EXPECT_EQ(connector_.state_for_testing(), State::kConnected);
    EXPECT_EQ(logs.CountContaining(c.log), c.expected_logs);
  }
  EXPECT_TRUE(data_.empty());
  EXPECT_TRUE(links_.empty());
  EXPECT_TRUE(completions_.empty());
  PeerAnswer(DockdFrameType::kAck, 1);
  EXPECT_EQ(completions_, std::vector<std::string>({"a:true"}));
}

TEST_F(DockdConnectorTest, WrongSyncWordResetsAndReconnectsAtOnce) {
  base::test::ScopedLogCapture logs;
  StartConnected();
  connector_.Send("a", Done("a"));
  connector_.MarkConnectionWorking();  // the router took a request
  const size_t attempts = attempt_times_.size();
  std::string packet = BuildDockdFrame(1, 0, "data");
  packet[0] = 0x68;
  PeerSend(packet);
  EXPECT_EQ(
      logs.CountContaining("Incorrect sync word, resetting. sync_word=4768"),
      1u);
  EXPECT_EQ(completions_, std::vector<std::string>({"a:false"}));
  EXPECT_TRUE(data_.empty());
  EXPECT_EQ(attempt_times_.size(), attempts + 1);
  EXPECT_EQ(connector_.state_for_testing(), State::kConnected);
}

TEST_F(DockdConnectorTest, EndOfFileIsAnEmptyDataCallbackThenAReconnect) {
  StartConnected();
  connector_.MarkConnectionWorking();  // the router took a request
  const size_t attempts = attempt_times_.size();
  peer_.reset();
  env_.RunUntilIdle();
  EXPECT_EQ(data_, std::vector<std::string>({""}));
  EXPECT_EQ(attempt_times_.size(), attempts + 1);
  EXPECT_EQ(connector_.state_for_testing(), State::kConnected);
}

TEST(DockdConnectorNamesTest, PrintableNames) {
  EXPECT_STREQ(DockdConnectorImpl::StateName(State::kWriteBlocked),
               "State::WriteBlocked");
  EXPECT_STREQ(DockdConnectorImpl::StateName(static_cast<State>(9)),
               "UnknownState");
  EXPECT_STREQ(DockdConnectorImpl::EventName(
                   DockdConnectorImpl::Event::kConnectSuccess),
               "Event::ConnectSuccess");
  EXPECT_STREQ(
      DockdConnectorImpl::EventName(static_cast<DockdConnectorImpl::Event>(8)),
      "UnknownEvent");
  EXPECT_STREQ(DockdConnectorImpl::TransitionName(
                   DockdConnectorImpl::Transition::kExceptionToDisconnected),
               "Transition::ExceptionToDisconnected");
  EXPECT_STREQ(DockdConnectorImpl::TransitionName(
                   static_cast<DockdConnectorImpl::Transition>(7)),
               "UnknownTransition");
}

}  // namespace
}  // namespace ondrel
