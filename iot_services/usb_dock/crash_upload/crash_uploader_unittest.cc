/*
 * Runs a real CrashUploader over a temporary dump directory and a fake router, then compares the
 * messages sent, the files left, the lock-file list, the upload count and the log. A test writes
 * files, lists them as entries, makes the uploader and moves the link to kListening, which starts
 * a pass at once. The pass then stops at its first send until the test acknowledges it, refuses
 * it, or takes its completion away to run later. Going back to kConnected and again to kListening
 * starts another pass without waiting for the directory watcher. Mock time makes the upload
 * time-out exact to the microsecond.
 */
#include "iot_services/usb_dock/crash_upload/crash_uploader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/files/file_path_watcher_test_hooks.h"
#include "base/files/file_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/test/open_descriptors.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "crash/linux/dump_directory.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/crash_upload/crash_upload_worker.h"
#include "iot_services/usb_dock/crash_upload/test/crash_test_support.h"
#include "iot_services/usb_dock/link/test/fake_message_router.h"
#include "shlib/sys_info/test/fake_quillo_sys_info.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using test::CrashEntry;
using test::DescribeCrashMessage;
using test::ListedDumps;
using State = ProtocolConnectionState;

// The largest payload one CrashFile message carries, 1023 * 1024 bytes. It is written out here
// rather than taken from the worker, so a change of the chunk size there shows up as failed
// expectations.
constexpr size_t kChunk = 1047552;

// Members are declared in the order they depend on each other, so that they are destroyed in
// reverse: the uploader keeps plain pointers to the router, the system info and the dock
// configuration, and has to go before them.
class CrashUploaderTest : public ::testing::Test {
 protected:
  // The dump and report directories are only named here, not created; WriteFile or the test itself
  // makes them. A failed set-up ends the process through CHECK, since no test could mean anything
  // after it.
  CrashUploaderTest() {
    CHECK(temp_dir_.CreateUniqueTempDir());
    dump_dir_ = temp_dir_.GetPath().Append("minidumps");
    report_dir_ = temp_dir_.GetPath().Append("reports");
    elsewhere_ = temp_dir_.GetPath().Append("elsewhere");
    CHECK(base::CreateDirectory(elsewhere_));
    sys_info_.product_name = "dock";
    sys_info_.release_channel = "beta-channel";
  }

  ~CrashUploaderTest() override {
    // The uploader goes first, while all it points to still exists. The worker outlives it by the
    // tasks already posted, so these are run to their end before the temporary directory is
    // removed under them.
    uploader_.reset();
    env_.RunUntilIdle();
  }

  // Replaces the dock configuration. An uploader keeps the pointer it was made with, so this must
  // come before CreateUploader, and an uploader made earlier has to be reset first.
  void Configure(bool opted_in) {
    // The old configuration is destroyed before the new one is built; a plain assignment would
    // build the second while the first still existed, both on the same directory and router.
    config_.reset();
    config_ = std::make_unique<test::DockConfigForTest>(
        temp_dir_.GetPath(), &router_, opted_in, "client-7");
  }

  // Makes an uploader on the test's directories, opted in unless Configure was called before. A
  // test that makes a second one resets the first beforehand: the assignment would otherwise keep
  // both alive for a moment, observing the same router.
  void CreateUploader() {
    if (!config_) Configure(true);
    CrashUploader::Paths paths;
    paths.dump_dir = dump_dir_;
    paths.report_dir = report_dir_;
    // The null clock leaves the rate limit and the report dates on the default one.
    uploader_ = std::make_unique<CrashUploader>(&router_, &sys_info_,
                                                config_->get(), paths, nullptr);
    env_.RunUntilIdle();
  }

  // Returns when no task is left to run. After kListening this means the pass has gone as far as
  // it can without an acknowledgement: usually the header of the first entry to be sent is
  // pending, and entries dropped unsent are already gone.
  void SetState(State state) {
    router_.SetConnectionState(state);
    env_.RunUntilIdle();
  }

  // Answers every send as it comes, until none waits.
  void AckAll() {
    // The count rises again inside the loop: an acknowledgement lets the next message out, and
    // after an entry's last one the pass goes on to the next entry's header. The loop therefore
    // ends when the whole pass is over, not after one entry.
    while (router_.pending() > 0) {
      router_.Complete(true);
      env_.RunUntilIdle();
    }
  }

  // Creates the missing parent directories too, so the first file written into the dump directory
  // also brings that directory into being. Returns the path for use in an entry.
  base::FilePath WriteFile(const base::FilePath& path,
                           const std::string& content) {
    CHECK(base::CreateDirectory(path.DirName()));
    CHECK(base::WriteFile(path, content));
    return path;
  }
  base::FilePath InDumps(const std::string& name) {
    return dump_dir_.Append(name);
  }

  // The messages sent since the last call, described.
  std::vector<std::string> NewMessages() {
    // The cursor seen_ stays where the last call ended, so a second call without new sends gives
    // an empty list. Tests use that to show that nothing more went out.
    std::vector<std::string> lines;
    for (; seen_ < router_.sent().size(); ++seen_)
      lines.push_back(DescribeCrashMessage(router_.sent()[seen_]));
    return lines;
  }

  // Unpacks the vendor part of a sent message. The index counts from the first message the router
  // ever got in this test, not from the last NewMessages call.
  dock_proto::DovrelDockResponse Vendor(size_t index) {
    dock_proto::DovrelDockResponse vendor;
    EXPECT_TRUE(router_.sent().at(index).vendor_response().UnpackTo(&vendor));
    return vendor;
  }

  // Declared first and so destroyed last: the other members may still need its task runners while
  // they are torn down. Mock time moves only when a test advances it, so the 600 s time-out costs
  // no real waiting.
  base::test::TaskEnvironment env_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME,
      base::test::TaskEnvironment::MainThreadType::IO};
  base::ScopedTempDir temp_dir_;
  base::FilePath dump_dir_;
  base::FilePath report_dir_;
  base::FilePath elsewhere_;
  test::FakeMessageRouter router_;
  FakeQuilloSysInfo sys_info_;
  std::unique_ptr<test::DockConfigForTest> config_;
  std::unique_ptr<CrashUploader> uploader_;
  // Index of the first message in router_.sent() that NewMessages has not returned yet.
  size_t seen_ = 0;
};

// Follows one entry from listing to deletion: message order, file names, series id, payload bytes,
// crash parameters, and then what is left on disk and in the count.
TEST_F(CrashUploaderTest, HeaderThenEachFileInChunks) {
  // One byte over a full chunk, so the dump needs two messages: 1047552 bytes at offset 0, then 1
  // byte at offset 1047552.
  const std::string dump(kChunk + 1, 'd');
  WriteFile(InDumps("1.dmp"), dump);
  WriteFile(InDumps("1.log"), "log");
  WriteFile(InDumps("b.txt.gz"), "bb");
  WriteFile(InDumps("a"), "");
  // The attachments cover two edge cases of the name sent: "b.txt.gz" keeps its double extension
  // as attachment_0.txt.gz, and "a", which has none, becomes plain attachment_1. The latter is
  // also empty and still gets a message of its own.
  DumpInfo entry = CrashEntry(InDumps("1.dmp").value(), InDumps("1.log").value(),
                              {InDumps("b.txt.gz").value(), InDumps("a").value()});
  test::ListEntry(dump_dir_, entry);

  CreateUploader();
  EXPECT_THAT(NewMessages(), IsEmpty()) << "not before the tablet listens";
  base::test::ScopedLogCapture log;
  SetState(State::kListening);
  // The files wait for the header's acknowledgement, so the header is alone here.
  EXPECT_THAT(NewMessages(), ElementsAre("1 MORE header"));
  // Nothing may be deleted while the delivery is unconfirmed; the dump has to be there for another
  // try if the header is refused.
  EXPECT_TRUE(base::PathExists(InDumps("1.dmp")));

  AckAll();
  // Attachments in list order, the log is not sent (not feedback), the
  // dump last; one chunk in flight at a time.
  EXPECT_THAT(NewMessages(),
              ElementsAre("2 MORE attachment_0.txt.gz 0+2 last",
                          "3 MORE attachment_1 0+0 last",
                          "4 MORE upload_file_minidump.dmp 0+1047552",
                          "5 SUCCESS upload_file_minidump.dmp 1047552+1 last"));
  for (const dock_proto::DockResponse& message : router_.sent())
    EXPECT_EQ(message.id(), router_.sent()[0].id());
  EXPECT_EQ(router_.sent()[0].id().size(), 36u);
  // Messages 0 to 2 are the header and the two attachments, so 3 and 4 are the two chunks of the
  // dump. Joined they must give the file back byte for byte, which the offsets and lengths checked
  // above do not prove.
  EXPECT_EQ(Vendor(3).crash_file().payload() + Vendor(4).crash_file().payload(),
            dump);

  const dock_proto::DovrelDockResponse header = Vendor(0);
  const auto& parameters = header.crash_header().parameters();
  EXPECT_EQ(parameters.at("prod"), "Yarnet");
  // The guid comes from the client id given in Configure; the device and the release channel
  // further down come from the fake system info set in the constructor.
  EXPECT_EQ(parameters.at("guid"), "client-7");
  EXPECT_EQ(parameters.at("ptime"), "5000");
  EXPECT_EQ(parameters.at("device"), "dock");
  EXPECT_EQ(parameters.at("exec_name"), "dockhost");
  EXPECT_EQ(parameters.at("release.virtual-channel"), "beta-channel");

  // Delivered: every file gone, the list empty, the count kept.
  for (const char* name : {"1.dmp", "1.log", "b.txt.gz", "a"})
    EXPECT_FALSE(base::PathExists(InDumps(name))) << name;
  EXPECT_THAT(ListedDumps(dump_dir_), IsEmpty());
  // The count belongs to the rate limit, not to the list: it stays at 1 although the entry is
  // gone, otherwise deliveries would never add up to the limit.
  EXPECT_EQ(test::CountedUploads(dump_dir_), 1);
  const std::vector<std::string> lines = testing_support::LogLines(log);
  EXPECT_THAT(lines, Contains("INFO: Uploading crash dump"));
  EXPECT_THAT(lines, Contains("INFO: Succeeded in uploading crash report: " +
                              InDumps("1.dmp").value()));
  EXPECT_THAT(lines, Contains("INFO: 1 dumps were uploaded."));
  // After the pass the uploader goes back to watching the directory, ready for the next crash.
  EXPECT_TRUE(uploader_->watching_for_testing());
}

// Checks the sizes around a chunk's end with one uploader, one pass per size.
TEST_F(CrashUploaderTest, ChunkBoundaries) {
  struct Case {
    size_t size;
    std::vector<std::string> chunks;
  };
  // An empty file still needs one message, because the last file's closing chunk carries SUCCESS
  // and ends the series. A file of exactly one chunk is marked last at once, with no empty chunk
  // after it; one byte more makes a second message at offset 1047552. The file has no extension,
  // so neither has the name sent.
  const Case kCases[] = {
      {0, {"2 SUCCESS upload_file_minidump 0+0 last"}},
      {kChunk, {"2 SUCCESS upload_file_minidump 0+1047552 last"}},
      {kChunk + 1,
       {"2 MORE upload_file_minidump 0+1047552",
        "3 SUCCESS upload_file_minidump 1047552+1 last"}},
  };
  CreateUploader();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    // Leaves the listening state before the files are written, so the pass is started by the state
    // change below and not by the watcher's delayed timer.
    SetState(State::kConnected);
    WriteFile(InDumps("dump"), std::string(c.size, 'x'));
    test::ListEntry(dump_dir_, CrashEntry(InDumps("dump").value()));
    SetState(State::kListening);
    EXPECT_THAT(NewMessages(), ElementsAre("1 MORE header"));
    AckAll();
    EXPECT_EQ(NewMessages(), c.chunks);
    EXPECT_FALSE(base::PathExists(InDumps("dump")));
  }
}

// Refuses in turn each of the three messages a two-chunk dump needs, and checks that a refusal
// leaves the directory as it was before the pass.
TEST_F(CrashUploaderTest, RefusedSendsKeepTheEntryAndTakeBackItsCount) {
  struct Case {
    const char* name;
    int acks_before_refusal;
    std::string warning;
  };
  // The last chunk gives another warning than the one before it: a chunk with more to follow is
  // reported as a failed message, the closing one as a failed file.
  const Case kCases[] = {
      {"header", 0, "WARNING: The CrashHeader message failed to send."},
      {"first chunk of two", 1, "WARNING: The CrashFile message failed to send."},
      {"last chunk", 2,
       "WARNING: The CrashFile failed to upload: upload_file_minidump"},
  };
  // Header, full chunk and one-byte chunk make three sends, so 0, 1 or 2 acknowledgements put the
  // refusal on each of them in turn. The second entry is there to show that a failure ends the
  // pass instead of moving on.
  WriteFile(InDumps("1.dmp"), std::string(kChunk + 1, 'x'));
  WriteFile(InDumps("2.dmp"), "second");
  test::ListEntry(dump_dir_, CrashEntry(InDumps("1.dmp").value()));
  test::ListEntry(dump_dir_, CrashEntry(InDumps("2.dmp").value()));
  CreateUploader();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    base::test::ScopedLogCapture log;
    SetState(State::kListening);
    for (int i = 0; i < c.acks_before_refusal; ++i) {
      router_.Complete(true);
      env_.RunUntilIdle();
    }
    // The refusal hits the message that is pending after the acknowledgements above.
    router_.Complete(false);
    env_.RunUntilIdle();
    EXPECT_EQ(router_.pending(), 0u) << "the pass stopped";
    const std::vector<std::string> lines = testing_support::LogLines(log);
    EXPECT_THAT(lines, Contains(::testing::StartsWith(c.warning)));
    EXPECT_THAT(lines, Contains("ERROR: Upload report failed."));
    // Both entries are still listed and in their old order, so the next pass starts again with
    // 1.dmp.
    EXPECT_THAT(ListedDumps(dump_dir_),
                ElementsAre(InDumps("1.dmp").value(), InDumps("2.dmp").value()));
    // A failed attempt must not use up the rate limit. Without taking the count back, three
    // refusals would leave it at 3 with nothing delivered.
    EXPECT_EQ(test::CountedUploads(dump_dir_), 0);
    EXPECT_TRUE(base::PathExists(InDumps("1.dmp")));
    // Makes the next kListening a real change of state, which starts the following case's pass.
    SetState(State::kConnected);
  }

  // A later pass delivers both.
  SetState(State::kListening);
  AckAll();
  EXPECT_THAT(ListedDumps(dump_dir_), IsEmpty());
  EXPECT_FALSE(base::PathExists(InDumps("1.dmp")));
  EXPECT_FALSE(base::PathExists(InDumps("2.dmp")));
  // Two deliveries make two; the three failed attempts on 1.dmp have left no trace.
  EXPECT_EQ(test::CountedUploads(dump_dir_), 2);
}

// The next chunk is read while the one before it is on the link; a file
// that shrank meanwhile fails the upload, and what was made ahead of the
// failure never follows it.
TEST_F(CrashUploaderTest, AFileThatShrinksMidwayFailsTheUpload) {
  // Three chunks: two full ones and one of 10 bytes.
  WriteFile(InDumps("1.dmp"), std::string(2 * kChunk + 10, 'x'));
  test::ListEntry(dump_dir_, CrashEntry(InDumps("1.dmp").value()));
  CreateUploader();
  SetState(State::kListening);
  ASSERT_THAT(NewMessages(), ElementsAre("1 MORE header"));
  // The first chunk stays whole, but only 5 bytes are left where the second should have 1047552.
  // The file is cut while the header waits for its answer, so the upload is already under way with
  // the old size.
  ASSERT_EQ(truncate(InDumps("1.dmp").value().c_str(), kChunk + 5), 0);

  base::test::ScopedLogCapture log;
  // Just the header is acknowledged. The failure comes from reading ahead, not from a refused
  // send.
  router_.Complete(true);
  env_.RunUntilIdle();
  const std::vector<std::string> lines = testing_support::LogLines(log);
  EXPECT_THAT(lines, Contains("ERROR: Could not open " + InDumps("1.dmp").value()));
  EXPECT_THAT(lines, Contains("WARNING: The CrashFile failed to upload: "
                              "upload_file_minidump"));
  EXPECT_THAT(lines, Contains("ERROR: Upload report failed."));
  // The first chunk, made before the file shrank, went out when the header
  // was acknowledged, unless the failure was quicker; nothing after it.
  const std::vector<std::string> after = NewMessages();
  // Both outcomes are right, because the failure and the first chunk's turn to go out are not
  // ordered. What may not appear is a chunk at offset 1047552 or a SUCCESS message.
  EXPECT_THAT(after, ::testing::AnyOf(IsEmpty(),
                                      ElementsAre("2 MORE upload_file_minidump"
                                                  ".dmp 0+1047552")));
  // If the first chunk did go out, its acknowledgement comes after the attempt has failed and must
  // not bring anything more onto the link.
  AckAll();
  EXPECT_THAT(NewMessages(), IsEmpty());
  EXPECT_THAT(ListedDumps(dump_dir_), ElementsAre(InDumps("1.dmp").value()));
  EXPECT_EQ(test::CountedUploads(dump_dir_), 0);
}

// An unanswered upload fails after 600 s; its completion, when it comes
// at last, touches neither that entry nor the next attempt.
TEST_F(CrashUploaderTest, TimeOutAndALateCompletion) {
  WriteFile(InDumps("1.dmp"), "one");
  test::ListEntry(dump_dir_, CrashEntry(InDumps("1.dmp").value()));
  CreateUploader();
  SetState(State::kListening);
  ASSERT_THAT(NewMessages(), ElementsAre("1 MORE header"));
  dock_proto::DockResponse old_header;
  // Takes the completion out of the fake router, so the message no longer counts as pending there
  // and the test decides when it is answered. The uploader still regards it as in flight.
  MessageRouter::ResponseSentCallback late =
      router_.TakeOldestCompletion(&old_header);

  base::test::ScopedLogCapture log;
  // One microsecond short of the limit the upload must still be alive; the next step of one
  // microsecond reaches the limit and fails it. Together they pin the time-out to its exact value.
  env_.FastForwardBy(CrashUploadWorker::kUploadTimeout -
                     base::TimeDelta::FromMicroseconds(1));
  EXPECT_THAT(testing_support::LogLines(log),
              Not(Contains("ERROR: Upload report failed.")));
  env_.FastForwardBy(base::TimeDelta::FromMicroseconds(1));
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("ERROR: Upload report failed."));
  EXPECT_THAT(ListedDumps(dump_dir_), ElementsAre(InDumps("1.dmp").value()));
  EXPECT_EQ(test::CountedUploads(dump_dir_), 0);

  // The next attempt, a new series, waits until the router is done with
  // the message still in flight (the router always ends it, at the latest
  // after its own send time-out).
  SetState(State::kConnected);
  SetState(State::kListening);
  // The new pass has made its header, but it stays in the uploader's queue, since messages go out
  // one at a time and the old one is unanswered.
  EXPECT_THAT(NewMessages(), IsEmpty());

  // The old header's acknowledgement arrives now: nothing of the old
  // attempt moves, the new one starts.
  std::move(late).Run(old_header.id(), 1, true);
  env_.RunUntilIdle();
  ASSERT_THAT(NewMessages(), ElementsAre("1 MORE header"));
  // A fresh id keeps the receiver from joining the two attempts into one series.
  EXPECT_NE(router_.sent().back().id(), old_header.id());
  // One message is out, the new header. Had the late answer been credited to the new attempt, a
  // chunk would have followed.
  EXPECT_EQ(router_.pending(), 1u);

  AckAll();
  EXPECT_THAT(NewMessages(), ElementsAre("2 SUCCESS upload_file_minidump.dmp 0+3 last"));
  EXPECT_THAT(ListedDumps(dump_dir_), IsEmpty());
}

// The last acknowledgement and the time-out come at the same moment, from
// two threads. Whichever wins, the outcome is whole: delivered (files and
// entry gone, counted) or failed (both kept, uncounted), never a mix, and
// the loser changes nothing. Run under the sanitizers of the dev build.
TEST_F(CrashUploaderTest, TimeOutBoundaryRace) {
  // Sixty rounds repeat the six head starts below ten times each. The upload count also grows by
  // one a round and ends at 60, under the 100 at which the rate limit would start dropping
  // entries.
  constexpr int kRounds = 60;
  CreateUploader();
  int delivered = 0;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    SetState(State::kConnected);
    // The four bytes fit one chunk, so after the header a single message is left and its
    // acknowledgement completes the whole upload.
    const base::FilePath dump = WriteFile(InDumps("race.dmp"), "race");
    test::ListEntry(dump_dir_, CrashEntry(dump.value()));
    SetState(State::kListening);
    router_.Complete(true);  // the header
    env_.RunUntilIdle();
    ASSERT_EQ(router_.pending(), 1u);
    dock_proto::DockResponse chunk;
    MessageRouter::ResponseSentCallback last = router_.TakeOldestCompletion(&chunk);

    // Up to the last microsecond before the time-out.
    env_.FastForwardBy(CrashUploadWorker::kUploadTimeout -
                       base::TimeDelta::FromMicroseconds(1));
    // The capture begins just before the race, so the log holds this round's outcome and not the
    // earlier steps.
    base::test::ScopedLogCapture log;
    std::atomic<bool> ready{false};
    std::atomic<bool> go{false};
    // The router reports on the main sequence; the report is posted there
    // from another thread while the main thread moves the clock on.
    std::thread acknowledger([&] {
      // The two flags line the threads up: the main thread waits until this one is running, then
      // releases it. Otherwise the time taken to start a thread would decide the race nearly every
      // time.
      ready = true;
      while (!go.load()) {
      }
      // Only the posting happens on this thread. The completion itself has to run on the main
      // sequence, where the router makes its reports and the uploader lives.
      env_.GetMainThreadTaskRunner()->PostTask(
          FROM_HERE, base::BindOnce(std::move(last), chunk.id(),
                                    chunk.sequence_number(), true));
    });
    while (!ready.load()) {
    }
    go = true;
    // A head start that varies from round to round, so that either side
    // wins in some rounds and the two meet in others.
    std::atomic<int> spin{0};
    // Waits 0, 2000, 4000, 6000, 8000 or 10000 turns, by the round number modulo 6. The counter is
    // atomic so that the loop is not optimized away.
    while (spin.fetch_add(1) < (round % 6) * 2000) {
    }
    env_.FastForwardBy(base::TimeDelta::FromMicroseconds(1));
    // Joining before the loop ends is required, as the thread uses this round's locals by
    // reference. Joining before RunUntilIdle also makes sure the acknowledgement is in the queue,
    // so the loser of the race is run as well.
    acknowledger.join();
    env_.RunUntilIdle();

    const std::vector<std::string> lines = testing_support::LogLines(log);
    const bool succeeded =
        std::find(lines.begin(), lines.end(),
                  "INFO: Succeeded in uploading crash report: " +
                      dump.value()) != lines.end();
    const bool failed = std::find(lines.begin(), lines.end(),
                                  "ERROR: Upload report failed.") != lines.end();
    // Exactly one of the two lines must be there. Both would mean that the entry was delivered and
    // failed at once, neither that the upload was left hanging.
    ASSERT_NE(succeeded, failed);
    EXPECT_EQ(router_.pending(), 0u);
    if (succeeded) {
      ++delivered;
      EXPECT_FALSE(base::PathExists(dump));
      EXPECT_THAT(ListedDumps(dump_dir_), IsEmpty());
    } else {
      EXPECT_TRUE(base::PathExists(dump));
      EXPECT_THAT(ListedDumps(dump_dir_), ElementsAre(dump.value()));
      // Delivered on a later pass, with a new series.
      SetState(State::kConnected);
      // The retry also brings both kinds of round to the same state, an empty list and one more
      // delivery, before the next one starts.
      SetState(State::kListening);
      AckAll();
      EXPECT_THAT(ListedDumps(dump_dir_), IsEmpty());
    }
    // Holds whoever won: a delivery counts once, and a time-out takes its count back before the
    // retry adds it again. A double count or a lost one would show in that very round.
    EXPECT_EQ(test::CountedUploads(dump_dir_), round + 1);
  }
  // The split is logged and not checked, because it depends on how the machine schedules the two
  // threads.
  LOG(INFO) << delivered << " of " << kRounds
            << " rounds ended with the acknowledgement first";
}

// Three reasons to drop an entry without sending it. In all of them its dump, log and attachment
// are deleted and it leaves the list.
TEST_F(CrashUploaderTest, EntriesThatAreDroppedUnsent) {
  struct Case {
    const char* name;
    bool opted_in;
    bool old_writer;
    int counted_before;
    std::string log_line;
    int counted_after;
  };
  // The first two cases end at 1: a dropped entry uses up a place in the rate limit just as a sent
  // one does. In the third the 100 places are already taken, so the drop adds nothing and the
  // count stays at 100.
  const Case kCases[] = {
      {"not opted in", false, false, 0,
       "INFO: OptInStats is false, removing crash dump", 1},
      {"an older writer's entry", true, true, 0,
       "INFO: DumpInfo belongs to older version, removing crash dump", 1},
      {"rate limit", true, false, 100,
       "INFO: Rate limit hit. Removing crash dump.", 100},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The uploader has to be gone, and its worker idle, before the directory is deleted and
    // Configure replaces the configuration it points to.
    uploader_.reset();
    env_.RunUntilIdle();
    ASSERT_TRUE(base::DeletePathRecursively(dump_dir_));
    // Sets the count at the start of the case. The period began 60 s ago, which keeps it the
    // current one, so the uploader goes on from the given count instead of beginning a new period
    // at zero.
    WriteFile(InDumps("metadata"),
              R"({"ratelimit":{"period_start":)" +
                  base::NumberToString(base::Time::Now().ToDoubleT() - 60) +
                  R"(,"period_dumps":)" +
                  base::NumberToString(c.counted_before) + "}}");
    DumpInfo entry = CrashEntry(WriteFile(InDumps("1.dmp"), "x").value(),
                                WriteFile(InDumps("1.log"), "x").value(),
                                {WriteFile(InDumps("1.txt"), "x").value()});
    // An entry without a build number is what marks an older writer here. The parameters are
    // changed in a copy, so the entry is built anew from its other parts and that copy.
    if (c.old_writer) {
      MinidumpParams params = entry.params();
      params.build_number.clear();
      entry = DumpInfo(entry.dump(), entry.logfile(), entry.dump_time(), params,
                       entry.attachments());
    }
    test::ListEntry(dump_dir_, entry);
    Configure(c.opted_in);
    CreateUploader();
    base::test::ScopedLogCapture log;
    SetState(State::kListening);
    EXPECT_THAT(NewMessages(), IsEmpty());
    EXPECT_THAT(testing_support::LogLines(log), Contains(c.log_line));
    for (const char* name : {"1.dmp", "1.log", "1.txt"})
      EXPECT_FALSE(base::PathExists(InDumps(name))) << name;
    EXPECT_THAT(ListedDumps(dump_dir_), IsEmpty());
    // Checked last, after the drop, so that it tells an entry that was counted and dropped from
    // one turned away by the limit.
    EXPECT_EQ(test::CountedUploads(dump_dir_), c.counted_after);
  }
}

// An entry with nothing readable must not block the entries after it (and
// every feedback report) for ever.
TEST_F(CrashUploaderTest, EntriesWithoutAReadableFile) {
  ASSERT_TRUE(base::CreateDirectory(dump_dir_));
  // A FIFO is the dangerous kind of dump: opening one for reading normally blocks until somebody
  // opens it for writing, which would hang the upload sequence for good. It must be refused as
  // unreadable instead.
  ASSERT_EQ(mkfifo(InDumps("fifo").value().c_str(), 0600), 0);
  ASSERT_TRUE(base::CreateDirectory(InDumps("directory")));
  const std::string missing_attachment = InDumps("gone.txt").value();
  // Four entries with nothing to send: no dump named at all, a FIFO, a directory, and no dump but
  // a missing attachment. They are listed ahead of the good one, which is reached only if all four
  // are passed over.
  test::ListEntry(dump_dir_, CrashEntry(""));
  test::ListEntry(dump_dir_, CrashEntry(InDumps("fifo").value()));
  test::ListEntry(dump_dir_, CrashEntry(InDumps("directory").value()));
  test::ListEntry(dump_dir_, CrashEntry("", "", {missing_attachment}));
  // Readable dump, unreadable attachment: sent without it.
  test::ListEntry(dump_dir_,
                  CrashEntry(WriteFile(InDumps("ok.dmp"), "ok").value(), "",
                             {missing_attachment}));
  CreateUploader();
  base::test::ScopedLogCapture log;
  SetState(State::kListening);
  AckAll();
  // One header for five entries: an entry without a readable file is dropped before its header is
  // made, so the tablet never sees a series that cannot be finished.
  EXPECT_THAT(NewMessages(), ElementsAre("1 MORE header",
                                         "2 SUCCESS upload_file_minidump.dmp 0+2 last"));
  const std::vector<std::string> lines = testing_support::LogLines(log);
  // Twice, because two entries name the missing attachment: the fourth, which is dropped for it,
  // and the fifth, which is sent without it.
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "ERROR: Could not open " + missing_attachment),
            2);
  EXPECT_THAT(lines, Contains("ERROR: Could not open " + InDumps("fifo").value()));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) {
                            // With start position 0 this finds the text only at the beginning of
                            // the line, so it is a prefix test.
                            return line.rfind(
                                       "WARNING: Crash report has no readable "
                                       "file, removing it: ",
                                       0) == 0;
                          }),
            4);
  EXPECT_THAT(lines, Contains("INFO: 1 dumps were uploaded."));
  EXPECT_THAT(ListedDumps(dump_dir_), IsEmpty());
  // An unreadable entry is removed together with its file, so the FIFO does not come back as a
  // stray one.
  EXPECT_FALSE(base::PathExists(InDumps("fifo")));
}

// A lock-file entry may list thousands of attachments: the upload holds one
// file open at a time, and sends the first ones only.
TEST_F(CrashUploaderTest, AnEntryWithThousandsOfAttachments) {
  constexpr size_t kAttachments = 3000;
  std::vector<std::string> attachments;
  for (size_t i = 0; i < kAttachments; ++i) {
    attachments.push_back(
        WriteFile(InDumps("a" + base::NumberToString(i) + ".txt"), "a").value());
  }
  WriteFile(InDumps("1.dmp"), "dump");
  test::ListEntry(dump_dir_,
                  CrashEntry(InDumps("1.dmp").value(), "", attachments));
  CreateUploader();
  // Taken before the pass and subtracted later, so that descriptors held by the test environment
  // do not count.
  const size_t before = base::test::OpenDescriptorCount();

  base::test::ScopedLogCapture log;
  SetState(State::kListening);
  size_t most_open = 0;
  // Does what AckAll does, but samples the open descriptors before each acknowledgement, while the
  // upload is in progress and its files are open.
  while (router_.pending() > 0) {
    most_open =
        std::max(most_open, base::test::OpenDescriptorCount() - before);
    router_.Complete(true);
    env_.RunUntilIdle();
  }
  // The directory lock and the file being read.
  EXPECT_LE(most_open, 2u);

  const std::vector<std::string> messages = NewMessages();
  // The header plus 64 files: the first 63 attachments and the dump, which has its place kept
  // however long the list is. The closing message is therefore number 65.
  ASSERT_EQ(messages.size(), 1 + kMaxUploadFiles);
  EXPECT_EQ(messages[0], "1 MORE header");
  EXPECT_EQ(messages[1], "2 MORE attachment_0.txt 0+1 last");
  EXPECT_EQ(messages.back(), "65 SUCCESS upload_file_minidump.dmp 0+4 last");
  std::set<std::string> sent_names;
  // Starts at 1 because message 0 is the header and has no file name.
  for (size_t i = 1; i < router_.sent().size(); ++i)
    sent_names.insert(Vendor(i).crash_file().filename());
  // Covers attachment_0 to attachment_62. A set is used because only the presence of the names
  // matters here, not their order.
  for (size_t i = 0; i < kMaxUploadFiles - 1; ++i) {
    EXPECT_TRUE(sent_names.contains("attachment_" + base::NumberToString(i) +
                                    ".txt"))
        << i;
  }
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("WARNING: Crash report lists 3000 attachments; sending "
                       "the first 63 only: " +
                       InDumps("1.dmp").value()));
  // Delivered: the entry goes with every file it listed.
  EXPECT_THAT(ListedDumps(dump_dir_), IsEmpty());
  // This covers the 2937 attachments that were never sent as well. The assertion stops at the
  // first file left over instead of reporting thousands.
  for (const std::string& attachment : attachments)
    ASSERT_FALSE(base::PathExists(base::FilePath(attachment))) << attachment;
}

// A line may repeat one path as often as it has room for: the entry sends
// the file once, and the log counts the repeats instead of naming each.
TEST_F(CrashUploaderTest, AnEntryRepeatingOnePathThousandsOfTimes) {
  constexpr size_t kRepeats = 3000;
  WriteFile(InDumps("1.dmp"), "1.dmp");
  WriteFile(InDumps("3.dmp"), "3.dmp");
  const std::string a = WriteFile(InDumps("a"), "a").value();
  const std::string lockfile = InDumps("lockfile").value();
  test::ListEntry(dump_dir_,
                  CrashEntry(InDumps("1.dmp").value(), "",
                             std::vector<std::string>(kRepeats, a)));
  test::ListEntry(dump_dir_,
                  CrashEntry(InDumps("3.dmp").value(), "",
                             std::vector<std::string>(kRepeats, lockfile)));
  CreateUploader();
  base::test::ScopedLogCapture log;
  SetState(State::kListening);
  AckAll();
  // The repeats make no messages. The first entry sends "a" once and then its dump; the second has
  // no attachment left and goes straight from header to dump. Each dump holds its own name, 5
  // bytes.
  EXPECT_THAT(NewMessages(),
              ElementsAre("1 MORE header", "2 MORE attachment_0 0+1 last",
                          "3 SUCCESS upload_file_minidump.dmp 0+5 last",
                          "1 MORE header",
                          "2 SUCCESS upload_file_minidump.dmp 0+5 last"));
  std::vector<std::string> left_out;
  for (const std::string& line : testing_support::LogLines(log)) {
    if (line.find("Leaving out") != std::string::npos)
      left_out.push_back(line);
  }
  const std::string of1 = " of crash report " + InDumps("1.dmp").value();
  const std::string of3 = " of crash report " + InDumps("3.dmp").value();
  // The first repeat is named and the others are summed up. For "a" one of the 3000 is sent and
  // one named, leaving 2998; for the lock file none is sent and one is named, leaving 2999.
  EXPECT_THAT(
      left_out,
      ElementsAre("WARNING: Leaving out attachment " + a + of1 +
                      ": the crash report names it already; it is sent once",
                  "WARNING: Leaving out 2998 more attachments" + of1 +
                      " for the same reason: the crash report names it "
                      "already; it is sent once",
                  "WARNING: Leaving out attachment " + lockfile + of3 +
                      ": it is the lock file; it is neither sent nor deleted",
                  "WARNING: Leaving out 2999 more attachments" + of3 +
                      " for the same reason: it is the lock file; it is "
                      "neither sent nor deleted"));
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("INFO: 2 dumps were uploaded."));
  EXPECT_FALSE(base::PathExists(base::FilePath(a)));
  EXPECT_THAT(ListedDumps(dump_dir_), IsEmpty());
  EXPECT_EQ(test::CountedUploads(dump_dir_), 2);
}

// An entry whose dump is gone has nothing worth sending, even with a readable attachment and log.
// It is dropped, and its files must not stay behind.
TEST_F(CrashUploaderTest, AMissingDumpTakesItsAttachmentsAlong) {
  const base::FilePath attachment = WriteFile(InDumps("1.txt"), "a");
  const base::FilePath log_file = WriteFile(InDumps("1.log"), "l");
  test::ListEntry(dump_dir_, CrashEntry(InDumps("1.dmp").value(),
                                        log_file.value(), {attachment.value()}));
  CreateUploader();
  base::test::ScopedLogCapture log;
  SetState(State::kListening);
  EXPECT_THAT(NewMessages(), IsEmpty());
  EXPECT_FALSE(base::PathExists(attachment));
  // The log stayed behind unlisted, and went with the stray files.
  EXPECT_FALSE(base::PathExists(log_file));
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("WARNING: 1 lingering dump files deleted."));
  // The entry took its place in the rate limit although nothing was sent.
  EXPECT_EQ(test::CountedUploads(dump_dir_), 1);
}

// Entries are outside input: only files in the dump directory (or the
// report directory) are ever deleted, whatever an entry names.
TEST_F(CrashUploaderTest, DeletionStaysInsideTheDumpDirectory) {
  const base::FilePath outside_dump = WriteFile(elsewhere_.Append("x.dmp"), "d");
  const base::FilePath beside = WriteFile(elsewhere_.Append("x.txt"), "a");
  const base::FilePath outside_log = WriteFile(elsewhere_.Append("x.log"), "l");
  // An entry whose dump, log and attachment all lie outside. It is sent in the usual way; just the
  // deletion is refused.
  test::ListEntry(dump_dir_, CrashEntry(outside_dump.value(), outside_log.value(),
                                        {beside.value()}));
  // A link inside pointing out: the link goes, its target stays.
  const base::FilePath target = WriteFile(elsewhere_.Append("target"), "t");
  ASSERT_TRUE(base::CreateSymbolicLink(target, InDumps("link.dmp")));
  const base::FilePath via_parent =
      WriteFile(elsewhere_.Append("y.dmp"), "y");
  test::ListEntry(dump_dir_, CrashEntry(InDumps("link.dmp").value()));
  // This path begins with the dump directory's own name but leads out of it through "..", so a
  // comparison of path text alone would take the file for one inside.
  test::ListEntry(dump_dir_,
                  CrashEntry(dump_dir_.value() + "/../elsewhere/y.dmp"));

  CreateUploader();
  SetState(State::kListening);
  AckAll();
  EXPECT_THAT(NewMessages(),
              ElementsAre("1 MORE header", "2 MORE attachment_0.txt 0+1 last",
                          "3 SUCCESS upload_file_minidump.dmp 0+1 last",
                          "1 MORE header",
                          "2 SUCCESS upload_file_minidump.dmp 0+1 last",
                          "1 MORE header",
                          "2 SUCCESS upload_file_minidump.dmp 0+1 last"));
  EXPECT_THAT(ListedDumps(dump_dir_), IsEmpty());
  // All five outside files have to survive, the link's target among them, though three of them
  // were the dumps of delivered entries.
  for (const base::FilePath& kept :
       {outside_dump, beside, outside_log, target, via_parent}) {
    EXPECT_TRUE(base::PathExists(kept)) << kept;
  }
  // Asks about the link itself. PathExists would follow it to the target and say nothing about the
  // link.
  EXPECT_FALSE(base::IsLink(InDumps("link.dmp")));
}

// An entry's attachments may name the directory's bookkeeping and another
// entry's dump: those are neither sent nor deleted, and the lock, the rate
// limit and the other entry survive the entry's delivery.
TEST_F(CrashUploaderTest, AttachmentsThatAreNotTheEntrysOwn) {
  const base::FilePath lockfile = InDumps("lockfile");
  const base::FilePath metadata = InDumps("metadata");
  WriteFile(InDumps("1.dmp"), "one");
  WriteFile(InDumps("1.txt"), "own");
  WriteFile(InDumps("2.dmp"), "two");
  WriteFile(InDumps("2.txt"), "its own");
  test::ListEntry(dump_dir_,
                  CrashEntry(InDumps("1.dmp").value(), "",
                             {lockfile.value(), metadata.value(),
                              InDumps("2.dmp").value(), InDumps("1.txt").value()}));
  test::ListEntry(dump_dir_, CrashEntry(InDumps("2.dmp").value(), "",
                                        {InDumps("2.txt").value()}));
  struct stat lock_before = {};
  // Taken after the entries are listed, because listing them is what creates the lock file.
  ASSERT_EQ(stat(lockfile.value().c_str(), &lock_before), 0);

  CreateUploader();
  base::test::ScopedLogCapture log;
  SetState(State::kListening);
  AckAll();
  // The first entry's own attachment stands fourth in its list but is sent as attachment_0: the
  // numbers count the files sent, not the places in the list. The lengths tell the two apart, 3
  // bytes for "own" and 7 for "its own".
  EXPECT_THAT(NewMessages(),
              ElementsAre("1 MORE header", "2 MORE attachment_0.txt 0+3 last",
                          "3 SUCCESS upload_file_minidump.dmp 0+3 last",
                          "1 MORE header", "2 MORE attachment_0.txt 0+7 last",
                          "3 SUCCESS upload_file_minidump.dmp 0+3 last"));
  const std::vector<std::string> lines = testing_support::LogLines(log);
  for (const auto& [path, why] :
       {std::pair{lockfile, "it is the lock file"},
        std::pair{metadata, "it is the metadata file"},
        std::pair{InDumps("2.dmp"), "another crash report names it"}}) {
    EXPECT_THAT(lines, Contains("WARNING: Leaving out attachment " +
                                path.value() + " of crash report " +
                                InDumps("1.dmp").value() + ": " + why +
                                "; it is neither sent nor deleted"));
  }
  EXPECT_THAT(lines, Contains("INFO: 2 dumps were uploaded."));
  for (const char* name : {"1.dmp", "1.txt", "2.dmp", "2.txt"})
    EXPECT_FALSE(base::PathExists(InDumps(name))) << name;
  // The lock is the same file, and the rate limit counted both.
  struct stat lock_after = {};
  ASSERT_EQ(stat(lockfile.value().c_str(), &lock_after), 0);
  // The inode shows that the lock file was not deleted and made again. A lock belongs to the open
  // file and not to its name, so after a replacement a writer on the old file and one on the new
  // could both hold "the" lock.
  EXPECT_EQ(lock_after.st_ino, lock_before.st_ino);
  EXPECT_EQ(test::CountedUploads(dump_dir_), 2);
  EXPECT_THAT(ListedDumps(dump_dir_), IsEmpty());

  // A later crash is listed under the same lock and delivered too.
  SetState(State::kConnected);
  WriteFile(InDumps("3.dmp"), "three");
  test::ListEntry(dump_dir_, CrashEntry(InDumps("3.dmp").value()));
  SetState(State::kListening);
  AckAll();
  EXPECT_THAT(NewMessages(),
              ElementsAre("1 MORE header",
                          "2 SUCCESS upload_file_minidump.dmp 0+5 last"));
  EXPECT_FALSE(base::PathExists(InDumps("3.dmp")));
  // The count goes on from 2, which it could not do if the metadata file had been deleted with the
  // first entry.
  EXPECT_EQ(test::CountedUploads(dump_dir_), 3);
}

// A file that several entries name belongs to the first that names it as
// its dump, else to none of them: an entry sends and deletes only its own
// files, sends a file nobody owns without deleting it, and sends each file
// once. An entry whose dump an earlier one has is dropped untouched.
TEST_F(CrashUploaderTest, FilesThatSeveralEntriesName) {
  // One entry in short form: file names, which the path helper below turns into full paths.
  struct Listed {
    std::string dump;
    std::string log;
    std::vector<std::string> attachments;
  };
  struct Case {
    const char* name;
    std::vector<Listed> entries;  // names in the dump directory; "/" elsewhere
    std::vector<std::string> messages;
    std::vector<std::string> log_lines;
    int uploaded;
    std::vector<std::string> kept;  // files still there after the pass
  };
  // In the expected log lines "D/" stands for the dump directory, whose real path is known only at
  // run time; in_text puts it in.
  const std::string kLeftOutLog =
      "WARNING: Leaving out log D/2.dmp of crash report D/1.dmp: another "
      "crash report names it; it is neither sent nor deleted";
  // Ownership traced: in the first case 1.dmp's entry names 2.dmp as its log, but that is the next
  // entry's dump, so it is left out and sent later by its owner. A shared both.txt goes with both
  // entries and neither deletes it: in the dump directory the clearing of stray files takes it
  // after the pass, elsewhere it stays. In the duplicate's case 2.txt survives this pass.
  const Case kCases[] = {
      {"a log that is the next entry's dump",
       {{"1.dmp", "2.dmp", {}}, {"2.dmp", "", {"2.txt"}}},
       {"1 MORE header", "2 SUCCESS upload_file_minidump.dmp 0+5 last",
        "1 MORE header", "2 MORE attachment_0.txt 0+5 last",
        "3 SUCCESS upload_file_minidump.dmp 0+5 last"},
       {kLeftOutLog},
       2,
       {}},
      {"a dump an earlier entry has",
       {{"2.dmp", "", {"1.txt"}}, {"2.dmp", "", {"2.txt"}}},
       {"1 MORE header", "2 MORE attachment_0.txt 0+5 last",
        "3 SUCCESS upload_file_minidump.dmp 0+5 last"},
       {"WARNING: Dropping crash report D/2.dmp: an earlier crash report has "
        "the same dump; nothing of it is sent or deleted",
        "INFO: Keeping 1 unlisted dump files that only dropped duplicate "
        "crash reports name until the next pass."},
       1,
       {"2.txt"}},
      {"an attachment two entries name, in the dump directory",
       {{"1.dmp", "", {"both.txt"}}, {"2.dmp", "", {"both.txt"}}},
       {"1 MORE header", "2 MORE attachment_0.txt 0+8 last",
        "3 SUCCESS upload_file_minidump.dmp 0+5 last", "1 MORE header",
        "2 MORE attachment_0.txt 0+8 last",
        "3 SUCCESS upload_file_minidump.dmp 0+5 last"},
       {"INFO: Keeping attachment D/both.txt: another crash report names it "
        "too"},
       2,
       {}},
      {"an attachment two entries name, elsewhere",
       {{"1.dmp", "", {"/both.txt"}}, {"2.dmp", "", {"/both.txt"}}},
       {"1 MORE header", "2 MORE attachment_0.txt 0+8 last",
        "3 SUCCESS upload_file_minidump.dmp 0+5 last", "1 MORE header",
        "2 MORE attachment_0.txt 0+8 last",
        "3 SUCCESS upload_file_minidump.dmp 0+5 last"},
       {},
       2,
       {"/both.txt"}},
      {"one file named three times by one entry",
       {{"1.dmp", "1.dmp", {"1.dmp", "1.txt", "1.dmp"}}},
       {"1 MORE header", "2 MORE attachment_0.txt 0+5 last",
        "3 SUCCESS upload_file_minidump.dmp 0+5 last"},
       {"WARNING: Leaving out attachment D/1.dmp of crash report D/1.dmp: the "
        "crash report names it already; it is sent once"},
       1,
       {}},
  };
  // An empty name stays empty, which means that the entry has no such file; a leading "/" puts the
  // file in the elsewhere directory and is cut off before appending.
  const auto path = [&](const std::string& name) {
    if (name.empty()) return std::string();
    return name[0] == '/' ? elsewhere_.Append(name.substr(1)).value()
                          : InDumps(name).value();
  };
  // Replaces the letter alone and keeps the slash, so "D/2.dmp" becomes the dump directory
  // followed by "/2.dmp".
  const auto in_text = [&](std::string text) {
    for (size_t at; (at = text.find("D/")) != std::string::npos;)
      text.replace(at, 1, dump_dir_.value());
    return text;
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    uploader_.reset();
    env_.RunUntilIdle();
    ASSERT_TRUE(base::DeletePathRecursively(dump_dir_));
    for (const Listed& listed : c.entries) {
      std::vector<std::string> attachments;
      for (const std::string& name : listed.attachments) {
        attachments.push_back(path(name));
        // The content is the file's name without a leading slash, which gives both the lengths and
        // the payloads a known value: "/both.txt" holds "both.txt", 8 bytes. For a name without a
        // slash, npos + 1 wraps to 0 and the whole name is kept.
        WriteFile(base::FilePath(path(name)), name.substr(name.find('/') + 1));
      }
      // Logs are not written separately; where a case names one, it is also the dump of an entry
      // and is made here.
      WriteFile(base::FilePath(path(listed.dump)), listed.dump);
      test::ListEntry(dump_dir_, CrashEntry(path(listed.dump), path(listed.log),
                                            attachments));
    }
    seen_ = router_.sent().size();
    CreateUploader();
    base::test::ScopedLogCapture log;
    SetState(State::kListening);
    AckAll();
    EXPECT_EQ(NewMessages(), c.messages);
    const std::vector<std::string> lines = testing_support::LogLines(log);
    for (const std::string& line : c.log_lines)
      EXPECT_THAT(lines, Contains(in_text(line)));
    EXPECT_THAT(lines, Contains("INFO: " + base::NumberToString(c.uploaded) +
                                " dumps were uploaded."));
    // The duplicate that was dropped is not counted: its case ends at 1 with two entries listed.
    // That differs from a drop for a missing opt-in, which does count.
    EXPECT_EQ(test::CountedUploads(dump_dir_), c.uploaded);
    EXPECT_THAT(ListedDumps(dump_dir_), IsEmpty());
    for (const Listed& listed : c.entries) {
      for (const std::string& name : listed.attachments) {
        // An attachment must exist after the pass exactly if the case lists it as kept, so a file
        // deleted too early and one left behind both fail.
        EXPECT_EQ(base::PathExists(base::FilePath(path(name))),
                  std::count(c.kept.begin(), c.kept.end(), name) > 0)
            << name;
      }
    }
    // Every payload is whole: its file's name, as written.
    for (size_t i = 0; i < router_.sent().size(); ++i) {
      const dock_proto::DovrelDockResponse vendor = Vendor(i);
      if (!vendor.has_crash_file()) continue;
      const std::string& payload = vendor.crash_file().payload();
      EXPECT_TRUE(payload == "1.dmp" || payload == "2.dmp" ||
                  payload == "1.txt" || payload == "2.txt" ||
                  payload == "both.txt")
          << payload;
    }
  }
}

// An entry whose dump is a link to the next entry's dump names that file
// first as its dump: it sends it, and the next entry is a duplicate. The
// duplicate's own attachment is not deleted by the pass that drops it;
// nothing lists it then, and the next pass removes it.
TEST_F(CrashUploaderTest, ADuplicatesOwnFilesGoWithTheNextPass) {
  WriteFile(InDumps("2.dmp"), "2.dmp");
  WriteFile(InDumps("2.txt"), "2.txt");
  // 1.dmp is the link and 2.dmp the file it leads to. Ownership thus has to be settled by the file
  // reached, not by the path text, or the same dump would be sent twice.
  ASSERT_TRUE(base::CreateSymbolicLink(InDumps("2.dmp"), InDumps("1.dmp")));
  test::ListEntry(dump_dir_, CrashEntry(InDumps("1.dmp").value()));
  test::ListEntry(dump_dir_, CrashEntry(InDumps("2.dmp").value(), "",
                                        {InDumps("2.txt").value()}));
  CreateUploader();
  base::test::ScopedLogCapture log;
  SetState(State::kListening);
  AckAll();
  EXPECT_THAT(NewMessages(),
              ElementsAre("1 MORE header",
                          "2 SUCCESS upload_file_minidump.dmp 0+5 last"));
  // The content is that of the link's target, sent under the first entry.
  EXPECT_EQ(Vendor(1).crash_file().payload(), "2.dmp");
  std::vector<std::string> lines = testing_support::LogLines(log);
  EXPECT_THAT(lines,
              Contains("WARNING: Dropping crash report " +
                       InDumps("2.dmp").value() +
                       ": an earlier crash report has the same dump; nothing "
                       "of it is sent or deleted"));
  EXPECT_THAT(lines, Contains("INFO: Keeping 1 unlisted dump files that only "
                              "dropped duplicate crash reports name until the "
                              "next pass."));
  // The link went with its entry, the file it led to was sent and swept.
  EXPECT_THAT(lines, Contains("WARNING: 1 lingering dump files deleted."));
  EXPECT_THAT(lines, Contains("INFO: 1 dumps were uploaded."));
  EXPECT_FALSE(base::IsLink(InDumps("1.dmp")));
  EXPECT_FALSE(base::PathExists(InDumps("2.dmp")));
  // The attachment belongs to an entry of which nothing was sent, so it is left in place for now.
  EXPECT_TRUE(base::PathExists(InDumps("2.txt")));
  EXPECT_THAT(ListedDumps(dump_dir_), IsEmpty());
  EXPECT_EQ(test::CountedUploads(dump_dir_), 1);

  // The next pass, for a later crash, finds it unlisted.
  SetState(State::kConnected);
  WriteFile(InDumps("3.dmp"), "3.dmp");
  test::ListEntry(dump_dir_, CrashEntry(InDumps("3.dmp").value()));
  // Both passes log "1 lingering dump files deleted."; without clearing, the line from the first
  // would satisfy the check on the second.
  log.Clear();
  SetState(State::kListening);
  AckAll();
  EXPECT_THAT(NewMessages(),
              ElementsAre("1 MORE header",
                          "2 SUCCESS upload_file_minidump.dmp 0+5 last"));
  lines = testing_support::LogLines(log);
  EXPECT_THAT(lines,
              Contains("INFO: Removing 2.txtwhich was not in the lockfile"));
  EXPECT_THAT(lines, Contains("WARNING: 1 lingering dump files deleted."));
  EXPECT_FALSE(base::PathExists(InDumps("2.txt")));
  EXPECT_FALSE(base::PathExists(InDumps("3.dmp")));
}

// Feedback reports differ from crashes in two ways checked here: the log is sent along, as
// log_file, and the header's comments tell what became of it.
TEST_F(CrashUploaderTest, FeedbackEntries) {
  ASSERT_TRUE(base::CreateDirectory(report_dir_));
  ASSERT_TRUE(base::SetPosixFilePermissions(report_dir_, 0700));
  struct Case {
    const char* name;
    std::string log;
    std::string comments;
    std::vector<std::string> files;
  };
  const std::string present = WriteFile(report_dir_.Append("r.log"), "12345").value();
  const std::string absent = report_dir_.Append("none.log").value();
  // The comments follow the state of the log: its size if it can be read (5 for "12345"), the
  // system's error text if it is missing, or a note that none was named. The report is sent in all
  // three cases; without a log it simply becomes message 2 instead of 3.
  const Case kCases[] = {
      {"with a log", present, "Log size is 5. ",
       {"2 MORE log_file.log 0+5 last",
        "3 SUCCESS upload_file_minidump.txt.gz 0+6 last"}},
      {"log missing", absent,
       "Can't get size of " + absent + ": No such file or directory",
       {"2 SUCCESS upload_file_minidump.txt.gz 0+6 last"}},
      {"no log", "", "Log file not specified. ",
       {"2 SUCCESS upload_file_minidump.txt.gz 0+6 last"}},
  };
  CreateUploader();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    SetState(State::kConnected);
    // Written anew for each case, since the delivery before has deleted it.
    const base::FilePath report = WriteFile(report_dir_.Append("r.txt.gz"), "report");
    DumpInfo entry = CrashEntry(report.value(), c.log);
    MinidumpParams params = entry.params();
    params.reason = "Feedback request";
    params.extra_info = "feedback-uuid";
    // The entry is built again because the parameters were changed in a copy. It carries no
    // attachments, so the messages are the log and the report alone.
    test::ListEntry(dump_dir_, DumpInfo(report.value(), c.log, entry.dump_time(),
                                        params));
    SetState(State::kListening);
    // At this point the header is the newest message sent, as it is still unacknowledged. Its
    // index has to be kept before AckAll adds the files.
    const size_t header = router_.sent().size() - 1;
    AckAll();
    std::vector<std::string> messages = NewMessages();
    ASSERT_FALSE(messages.empty());
    // Drops the header's line, because the cases list the file messages from number 2 on.
    messages.erase(messages.begin());
    EXPECT_EQ(messages, c.files);
    EXPECT_EQ(Vendor(header).crash_header().parameters().at("comments"),
              c.comments);
    EXPECT_EQ(Vendor(header).crash_header().parameters().at("reason"),
              "Feedback request");
    // Delivered reports do not pile up in the report directory.
    EXPECT_FALSE(base::PathExists(report));
    if (c.log == present) {
      EXPECT_FALSE(base::PathExists(base::FilePath(present)));
    }
  }
}

// Takes the uploader through the connection states with an entry waiting all the time, so that a
// pass started in a wrong state would show as a header.
TEST_F(CrashUploaderTest, UploadsGoOnlyWhileTheTabletListens) {
  WriteFile(InDumps("1.dmp"), "x");
  test::ListEntry(dump_dir_, CrashEntry(InDumps("1.dmp").value()));
  CreateUploader();
  for (State state : {State::kDisconnected, State::kConnected,
                      State::kSuspendedFromListening,
                      State::kSuspendedFromListeningAndInternet}) {
    SetState(state);
    EXPECT_THAT(NewMessages(), IsEmpty());
    // Watching is tied to listening as well; otherwise a change in the directory could start a
    // pass while the tablet is not there to take it.
    EXPECT_FALSE(uploader_->watching_for_testing());
  }
  SetState(State::kListening);
  EXPECT_THAT(NewMessages(), ElementsAre("1 MORE header"));
  // Still allowed: no second pass.
  SetState(State::kListeningAndInternet);
  // The upload in progress is neither restarted nor doubled by moving between the two listening
  // states.
  EXPECT_THAT(NewMessages(), IsEmpty());
  AckAll();
  EXPECT_TRUE(uploader_->watching_for_testing());
  SetState(State::kSuspendedFromListeningAndInternet);
  EXPECT_FALSE(uploader_->watching_for_testing());
}

// A state the uploader does not know changes nothing.
TEST_F(CrashUploaderTest, AnUnknownConnectionStateIsIgnored) {
  const State kUnknown = static_cast<State>(6);
  CreateUploader();
  for (State state : {State::kConnected, State::kListening}) {
    SCOPED_TRACE(static_cast<int>(state));
    SetState(state);
    const bool watching = uploader_->watching_for_testing();
    base::test::ScopedLogCapture log;
    // Called directly on the uploader, past the fake router, so that the router's own state stays
    // as it was.
    uploader_->OnConnectionChange(kUnknown, true);
    env_.RunUntilIdle();
    EXPECT_THAT(testing_support::LogLines(log),
                ElementsAre("WARNING: Unsupported ProtocolConnectionState"));
    EXPECT_EQ(uploader_->watching_for_testing(), watching);
  }
  // Still listening: a listed entry goes on the next change of the
  // directory.
  WriteFile(InDumps("1.dmp"), "x");
  test::ListEntry(dump_dir_, CrashEntry(InDumps("1.dmp").value()));
  // The change is reported by the kernel through the real watcher and not by a task already
  // queued, so the test waits for the condition instead of running until idle.
  ASSERT_TRUE(test::RunUntil(
      env_, [&] { return uploader_->pass_scheduled_for_testing(); }));
}

// Watching the directory can fail: when it starts, and later, as the
// watcher reports. Neither starts a pass; the error is logged.
TEST_F(CrashUploaderTest, DirectoryWatcherErrors) {
  ASSERT_TRUE(base::CreateDirectory(dump_dir_));
  CreateUploader();
  // Both failures log this same line, so the first check has a log capture of its own scope and
  // the second starts with a fresh one.
  const std::string kError =
      "ERROR: Error occurred while watching for changes of file: " +
      dump_dir_.value();
  {
    base::test::ScopedLogCapture log;
    // The hook is global to the process. It is on just while the watch is being set up, so that
    // the later steps can watch normally.
    base::internal::SetInotifyWatchLimitReachedForTesting(true);
    SetState(State::kListening);
    base::internal::SetInotifyWatchLimitReachedForTesting(false);
    EXPECT_THAT(testing_support::LogLines(log), Contains(kError));
    // A watcher that could not start is not kept, so leaving the listening state and coming back,
    // as done below, tries again with a new one.
    EXPECT_FALSE(uploader_->watching_for_testing());
  }

  SetState(State::kConnected);
  SetState(State::kListening);
  ASSERT_TRUE(uploader_->watching_for_testing());
  base::test::ScopedLogCapture log;
  // A directory appearing below needs a watch of its own, which fails.
  base::internal::SetInotifyWatchLimitReachedForTesting(true);
  ASSERT_TRUE(base::CreateDirectory(InDumps("sub")));
  // The result is stored and checked after the hook is switched off. An assertion right here could
  // leave the test early with the limit still in force for the tests after it.
  const bool reported = test::RunUntil(env_, [&] {
    const std::vector<std::string> lines = testing_support::LogLines(log);
    return std::find(lines.begin(), lines.end(), kError) != lines.end();
  });
  base::internal::SetInotifyWatchLimitReachedForTesting(false);
  EXPECT_TRUE(reported);
  EXPECT_FALSE(uploader_->pass_scheduled_for_testing());
  // The full delay passes without a message, so no pass was merely late.
  env_.FastForwardBy(CrashUploader::kChangeDelay);
  EXPECT_THAT(NewMessages(), IsEmpty());
}

// Destroys the uploader while its header is in flight, then answers that header when there is
// nobody left to receive it.
TEST_F(CrashUploaderTest, DestroyedWhileAnUploadWaits) {
  WriteFile(InDumps("1.dmp"), "x");
  test::ListEntry(dump_dir_, CrashEntry(InDumps("1.dmp").value()));
  CreateUploader();
  SetState(State::kListening);
  dock_proto::DockResponse header;
  // Holding the completion here keeps the header unanswered past the uploader's end, as a slow
  // link would.
  MessageRouter::ResponseSentCallback late = router_.TakeOldestCompletion(&header);

  base::test::ScopedLogCapture log;
  uploader_.reset();
  // The uploader must leave the router's observer list by itself, or the next change of state
  // would call a destroyed object.
  EXPECT_EQ(router_.observer_count(), 0u);
  // The worker lives on its own sequence, so the failed upload is wound up after the destructor
  // has returned: the failure is logged, the count taken back and the lock released during this
  // run.
  env_.RunUntilIdle();
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("ERROR: Upload report failed."));
  // The lock is free again and the entry kept, uncounted.
  DumpDirectoryLock lock(dump_dir_);
  EXPECT_TRUE(lock.TryLock());
  lock.Unlock();
  EXPECT_THAT(ListedDumps(dump_dir_), ElementsAre(InDumps("1.dmp").value()));
  EXPECT_EQ(test::CountedUploads(dump_dir_), 0);

  // The callback may still be run, but has to end without effect. All remaining time is then
  // played out, so a timer left over from the upload would fire here.
  std::move(late).Run(header.id(), 1, true);
  env_.FastForwardUntilNoTasksRemain();
  // The header remains the one message ever sent.
  EXPECT_EQ(router_.sent().size(), 1u);
}

TEST_F(CrashUploaderTest, DestroyedWhileWaitingForTheLock) {
  WriteFile(InDumps("1.dmp"), "x");
  test::ListEntry(dump_dir_, CrashEntry(InDumps("1.dmp").value()));
  CreateUploader();
  {
    // Another crash writer holds the lock while the pass starts.
    DumpDirectoryLock writer(dump_dir_);
    // A lock held by the test keeps the pass from getting past its first step, so the uploader can
    // be destroyed before any entry is looked at.
    ASSERT_TRUE(writer.Lock());
    // SetState is not used, because it would run until idle before the uploader could be
    // destroyed, with the lock still held by this thread.
    router_.SetConnectionState(State::kListening);
    // The uploader's end comes while the lock is still taken. The lock is released at the close of
    // this scope, and then the worker gets its chance to go on for an uploader that no longer
    // exists.
    uploader_.reset();
  }
  env_.RunUntilIdle();
  EXPECT_TRUE(router_.sent().empty()) << "nothing goes out for a gone uploader";
  DumpDirectoryLock lock(dump_dir_);
  // The worker must not keep the lock after giving up, or crash writers and later passes would be
  // shut out.
  EXPECT_TRUE(lock.TryLock());
  lock.Unlock();
  EXPECT_THAT(ListedDumps(dump_dir_), ElementsAre(InDumps("1.dmp").value()));
  // Giving up before the first entry leaves the rate limit untouched as well as the list.
  EXPECT_EQ(test::CountedUploads(dump_dir_), 0);
}

}  // namespace
}  // namespace ondrel
