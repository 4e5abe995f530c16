/*
 * Plays the dock's end of a Unix socket against a FakeDockd and checks what the FakeTablet behind
 * it makes of the stream. Messages are built by the helpers, length-delimited, wrapped in a data
 * frame and sent; the run loop then turns until the tablet has counted the response, so a test can
 * inspect the tablet straight after sending. The socket tests cover crash files built from chunks,
 * a partial message dropped with its connection, and the two ways of taking events. A last test
 * needs no socket and compares the text of SummarizeUsageLog with known logs.
 */
#include "testing/dockd/fake_tablet.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/files/scoped_file.h"
#include "base/run_loop.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "components/metrics/compression_utils.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/link/dock_stream.h"
#include "iot_services/usb_dock/link/dockd_frame.h"
#include "protos/metrics/usage_metrics_log.pb.h"
#include "testing/dockd/fake_dockd.h"
#include "testing/dockd/usage_log_summary.h"

namespace ondrel::testing {
namespace {

// A tablet behind a dockd, and the dock's end of dockd's socket.
class FakeTabletTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.CreateUniqueTempDir());
    const base::FilePath path = dir_.GetPath().Append("dockd");
    ASSERT_TRUE(dockd_.Listen(path));
    // SOCK_SEQPACKET keeps message boundaries, so one send() reaches the other end as one packet
    // and a frame needs no reassembly.
    dock_.reset(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and its last byte is never copied over, so the path stays
    // terminated whatever its length.
    strncpy(address.sun_path, path.value().c_str(),
            sizeof(address.sun_path) - 1);
    // On a listening Unix socket connect() can succeed before the listener accepts, which is why
    // the loop below still waits for connected() before a test may send.
    ASSERT_EQ(connect(dock_.get(), reinterpret_cast<sockaddr*>(&address),
                      sizeof(address)),
              0);
    while (!dockd_.connected()) base::RunLoop().RunUntilIdle();
  }

  // The dock sends |response| in one data frame.
  void Send(const dock_proto::DockResponse& response) {
    std::string bytes;
    ASSERT_TRUE(SerializeDelimited(response, &bytes));
    // The message is not split over frames here, so one too big for a single payload fails the
    // test instead of being sent.
    ASSERT_LE(bytes.size(), kDockdMaxFramePayload);
    const std::string frame = BuildDockdFrame(
        static_cast<uint16_t>(DockdFrameType::kData), ++sequence_, bytes);
    ASSERT_EQ(send(dock_.get(), frame.data(), frame.size(), 0),
              static_cast<ssize_t>(frame.size()));
    // Read before the loop below turns, so the target is this response: with 2 counted so far, the
    // wait ends at 3.
    const uint64_t received = tablet_.response_count() + 1;
    while (tablet_.response_count() < received) base::RunLoop().RunUntilIdle();
  }

  // The tests have no request outstanding, so the type must mark the message as one the dock
  // started. Otherwise it would count as a reply to nothing and land in problems().
  static dock_proto::DockResponse Event(
      const std::string& id, uint64_t sequence,
      const dock_proto::DovrelDockResponse& inner) {
    dock_proto::DockResponse response;
    response.set_id(id);
    response.set_sequence_number(sequence);
    response.set_type(dock_proto::ASYNC_MORE_PENDING);
    response.mutable_vendor_response()->PackFrom(inner);
    return response;
  }

  // |offset| should equal the bytes already sent for this file under |id|. A test passes a larger
  // one to act out a lost chunk.
  static dock_proto::DockResponse Chunk(const std::string& id,
                                        uint64_t sequence,
                                        const std::string& name,
                                        uint64_t offset,
                                        const std::string& payload, bool last) {
    dock_proto::DovrelDockResponse inner;
    dock_proto::CrashFile* file = inner.mutable_crash_file();
    file->set_filename(name);
    file->set_offset(offset);
    file->set_payload(payload);
    file->set_last_chunk(last);
    return Event(id, sequence, inner);
  }

  // Members are built in this order and destroyed in reverse: the task environment outlives
  // everything that uses the run loop, and dockd_ outlives the tablet_ that points to it. The IO
  // type lets the main thread watch file descriptors.
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::MainThreadType::IO};
  base::ScopedTempDir dir_;
  FakeDockd dockd_{nullptr};
  FakeTablet tablet_{&dockd_, nullptr};
  base::ScopedFD dock_;
  // Number of the last frame sent. It is incremented before use, so the first frame carries 1.
  uint16_t sequence_ = 0;
};

TEST_F(FakeTabletTest, CrashFilesComeWholeFromChunksInOrder) {
  // Two uploads of one name interleaved, each in its own series.
  Send(Chunk("a", 1, "upload_file_minidump.dmp", 0, "abc", false));
  // Offset 0 is right here although "a" already holds three bytes of a file with this name,
  // because progress is kept by series id and name together.
  Send(Chunk("b", 1, "upload_file_minidump.dmp", 0, "xy", false));
  // Both uploads still lack their last chunk, so neither can be taken.
  EXPECT_FALSE(tablet_.TakeCrashFile("upload_file_minidump.dmp"));
  Send(Chunk("a", 2, "upload_file_minidump.dmp", 3, "de", true));
  Send(Chunk("b", 2, "upload_file_minidump.dmp", 2, "z", true));
  // A series that misses a chunk is a fault, and never comes whole.
  Send(Chunk("c", 1, "log.txt", 0, "12", false));
  // "12" ends at offset 2, so a chunk at 4 leaves a gap of two bytes. Its last-chunk flag must not
  // complete the file.
  Send(Chunk("c", 2, "log.txt", 4, "56", true));
  // An empty file is one last chunk.
  Send(Chunk("d", 1, "empty.txt", 0, "", true));

  // "a" got its last chunk before "b", so it is the earliest whole file of that name and comes out
  // first.
  EXPECT_EQ(tablet_.TakeCrashFile("upload_file_minidump.dmp"), "abcde");
  EXPECT_EQ(tablet_.TakeCrashFile("upload_file_minidump.dmp"), "xyz");
  EXPECT_FALSE(tablet_.TakeCrashFile("upload_file_minidump.dmp"));
  EXPECT_FALSE(tablet_.TakeCrashFile("log.txt"));
  // The result holds an empty string, which differs from the empty optional returned when no file
  // came.
  EXPECT_EQ(tablet_.TakeCrashFile("empty.txt"), "");
  ASSERT_EQ(tablet_.problems().size(), 1u);
  EXPECT_EQ(tablet_.problems()[0],
            "crash file log.txt: a chunk at offset 4 after 2 bytes");
}

// A message cut off when its connection ends does not run into the first
// message of the next connection.
TEST_F(FakeTabletTest, ANewConnectionStartsAFreshStream) {
  std::string bytes;
  ASSERT_TRUE(SerializeDelimited(
      Chunk("a", 1, "upload_file_minidump.dmp", 0, std::string(100, 'x'), true),
      &bytes));
  // The frame itself is complete and valid; only the delimited message inside it is cut. Send()
  // cannot be used, as it waits for a whole response that never comes.
  const std::string half =
      BuildDockdFrame(static_cast<uint16_t>(DockdFrameType::kData), ++sequence_,
                      bytes.substr(0, bytes.size() / 2));
  ASSERT_EQ(send(dock_.get(), half.data(), half.size(), 0),
            static_cast<ssize_t>(half.size()));
  while (tablet_.buffered_bytes() == 0) base::RunLoop().RunUntilIdle();
  // The run loop does not turn between the drop and the check, so the buffer must already be
  // cleared when DropConnection() returns.
  dockd_.DropConnection();
  EXPECT_EQ(tablet_.buffered_bytes(), 0u);
}

TEST_F(FakeTabletTest, EventsInAnyOrderAreTakenOnceEach) {
  for (const char* mode :
       {"POWER_MODE_NORMAL", "POWER_MODE_MILD_THROTTLE", "POWER_MODE_NORMAL"}) {
    dock_proto::DovrelDockResponse inner;
    dock_proto::PowerMode power_mode;
    ASSERT_TRUE(dock_proto::PowerMode_Parse(mode, &power_mode));
    inner.mutable_power_status_event()->set_power_mode(power_mode);
    // The argument is evaluated before Send() increments sequence_, so the three messages are
    // numbered 1, 2 and 3, rising under "p" as a series must.
    Send(Event("p", sequence_ + 1, inner));
  }
  // In order: the throttle, then the normal mode after it.
  EXPECT_TRUE(tablet_.TakeEvent("power_status_event", "MILD_THROTTLE"));
  // Taking the throttle, second of three, moved the cursor past the first normal mode, so this
  // takes the third message. Nothing is left after it for the next call.
  EXPECT_TRUE(tablet_.TakeEvent("power_status_event", "POWER_MODE_NORMAL"));
  EXPECT_FALSE(tablet_.TakeEvent("power_status_event", "POWER_MODE_NORMAL"));
  // In any order: the normal mode before it, once.
  EXPECT_TRUE(
      tablet_.TakeEventInAnyOrder("power_status_event", "POWER_MODE_NORMAL"));
  // Of the two normal modes, the third message went to TakeEvent and the first to the call above.
  // Both kinds of taking share one record of what is gone.
  EXPECT_FALSE(
      tablet_.TakeEventInAnyOrder("power_status_event", "POWER_MODE_NORMAL"));
}

TEST(UsageLogSummaryTest, NamesTheSessionAndItsStabilityCounts) {
  auto compressed = [](const ::metrics::GlentUserMetricsExtension& log) {
    std::string bytes;
    EXPECT_TRUE(GzipCompress(log.SerializeAsString(), &bytes));
    return bytes;
  };
  ::metrics::GlentUserMetricsExtension crashed;
  crashed.set_session_id(4);
  crashed.mutable_system_profile()->mutable_stability()->set_launch_count(1);
  crashed.mutable_system_profile()->mutable_stability()->set_crash_count(2);
  crashed.mutable_system_profile()
      ->mutable_stability()
      ->set_incomplete_session_end_count(3);
  ::metrics::GlentUserMetricsExtension quiet;
  // Setting the field to 0 still makes it present, so the summary shows it. The default log in the
  // table never sets it and gives an empty summary.
  quiet.set_session_id(0);
  const struct {
    std::string payload;
    const char* summary;
  } cases[] = {
      {compressed(crashed),
       "usage_log { session_id: 4 stability { launch_count: 1 crash_count: 2 "
       "incomplete_session_end_count: 3 } }"},
      {compressed(quiet), "usage_log { session_id: 0 }"},
      {compressed(::metrics::GlentUserMetricsExtension()), "usage_log { }"},
      {"not gzip", "usage_log { unreadable }"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.summary);
    EXPECT_EQ(SummarizeUsageLog(c.payload), c.summary);
  }
}

}  // namespace
}  // namespace ondrel::testing
