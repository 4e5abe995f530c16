/*
 * Drives UsbDockOta with push, halt and state requests and checks the replies, the files left on
 * disk, the callbacks run and the log. The fixture keeps the package, its flag files and the crash
 * dumps under one temporary directory, and Create() builds a responder whose callbacks read or
 * write fixture fields. Those fields are looked at when a callback runs, so pending_ and
 * cancel_result_ may change after Create(), while a new ota_path_ takes effect only with the next
 * Create(). Most requests pass through Exchange(), and Describe() turns a reply into text such as
 * "a/1:REQUEST_SUCCESS:OK": request id, sequence number, status and, where there is one, a
 * message.
 */
#include "iot_services/usb_dock/responders/usb_dock_ota.h"

#include <openssl/sha.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/base64.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/strings/string_number_conversions.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_log_capture.h"
#include "crash/linux/dump_directory.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/responders/test/responder_test.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using test::Describe;
using test::VendorRequest;
using test::VendorResponseOf;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// This is 16389 bytes, five past a multiple of 4096, so the limit is tested to the byte and not to
// a block. The would_be and max numbers expected in the log of Transfers depend on it.
constexpr uint64_t kMaxSize = 4 * 4096 + 5;
// Tests expect this property to read "true" once a responder has been created, whatever becomes of
// the transfer.
constexpr char kLogPersist[] = "persist.logd.logpersistd.enable";

// Hashes the raw bytes and encodes the 20 digest bytes, not their hex form, since base64 of the
// binary digest is what complete_sha1 and halt_sha1 carry.
std::string Sha1Base64(const std::string& data) {
  uint8_t digest[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const uint8_t*>(data.data()), data.size(), digest);
  return base::Base64Encode(
      std::string_view(reinterpret_cast<const char*>(digest), sizeof(digest)));
}

// A package of |size| bytes that differ from other packages' by |seed|.
std::string Package(size_t size, char seed = 'a') {
  // The bytes cycle through seven values starting at the seed: 'a' gives "abcdefgabc", 'b' gives
  // "bcdefghbcd". Two packages with different seeds from 'a' to 'd' thus differ at every shared
  // offset, and swapped or lost chunks show up in the stored file.
  std::string bytes(size, '\0');
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i % 7);
  return bytes;
}

// One push request. The tests fill it by position, so the order of the members matters, and
// members left out of a brace list keep their defaults: {"a", p2} is a middle chunk in the
// background without a reset or a digest.
struct Chunk {
  std::string id;
  std::string payload;
  bool last = false;
  bool foreground = false;
  bool perform_fdr = false;
  std::optional<std::string> sha1;  // base64 text
};

dock_proto::DockRequest Push(const Chunk& chunk, uint64_t seq) {
  dock_proto::DovrelDockRequest inner;
  dock_proto::OtaPush* push = inner.mutable_ota_push();
  push->set_payload(chunk.payload);
  push->set_last_chunk(chunk.last);
  push->set_foreground(chunk.foreground);
  push->set_perform_fdr(chunk.perform_fdr);
  // Without a digest the field stays unset, which the responder accepts; a digest that is present
  // but wrong fails the transfer.
  if (chunk.sha1) push->set_complete_sha1(*chunk.sha1);
  return VendorRequest(chunk.id, seq, inner);
}

// The sequence number is fixed at 1, so replies to a halt read "h/1:" for the id "h".
dock_proto::DockRequest Halt(const std::string& id,
                             std::optional<std::string> sha1) {
  dock_proto::DovrelDockRequest inner;
  dock_proto::OtaHalt* halt = inner.mutable_ota_halt();
  if (sha1) halt->set_halt_sha1(*sha1);
  return VendorRequest(id, 1, inner);
}

class UsbDockOtaTest : public test::ResponderTest {
 protected:
  // Only the cache directory is created here, because packages are written into it. The dump
  // directory is merely named through the switch, and tests that need dumps create it themselves.
  UsbDockOtaTest() {
    cache_ = temp_dir_.GetPath().Append("cache");
    CHECK(base::CreateDirectory(cache_));
    dump_dir_ = temp_dir_.GetPath().Append("minidumps");
    command_line_.GetProcessCommandLine()->AppendSwitchASCII(
        kMinidumpPathSwitch, dump_dir_.value());
    ota_path_ = cache_.Append("ota.zip");
  }

  // May be called again within a test to start over with a fresh responder. The new one is
  // constructed while the old one still exists; the assignment then destroys the old one.
  void Create(uint64_t max_size = kMaxSize) {
    ota_ = std::make_unique<UsbDockOta>(
        router_.get(), ota_path_, max_size,
        base::BindRepeating(
            [](std::vector<std::string>* ready, const base::FilePath& file,
               bool foreground, bool perform_fdr) {
              // Flattens the call into one string, so that a vector comparison checks the number
              // of calls and their arguments together: a foreground package with a reset gives
              // "ota.zip,fg,fdr".
              ready->push_back(file.BaseName().value() + "," +
                               (foreground ? "fg" : "bg") + "," +
                               (perform_fdr ? "fdr" : "-"));
            },
            &ready_),
        base::BindRepeating([](bool* pending) { return *pending; }, &pending_),
        base::BindRepeating(
            [](UsbDockOtaTest* test) {
              ++test->cancels_;
              return test->cancel_result_;
            },
            base::Unretained(this)));
  }

  // The package path with |extension| appended, as the device names its
  // flag files.
  base::FilePath Flag(const char* extension) const {
    // Joins strings instead of using Append(), which would put a path separator in between:
    // ".partial" has to give "ota.zip.partial" beside the package, not a file below it.
    return base::FilePath(ota_path_.value() + extension);
  }
  std::string Read(const base::FilePath& path) const {
    std::string text;
    return base::ReadFileToString(path, &text) ? text : "<none>";
  }

  base::test::ScopedCommandLine command_line_;
  base::FilePath cache_;
  base::FilePath dump_dir_;
  base::FilePath ota_path_;
  std::vector<std::string> ready_;
  bool pending_ = false;
  int cancels_ = 0;
  bool cancel_result_ = true;
  // Declared last and so destroyed first: its callbacks hold raw pointers to the fields above and
  // to the fixture, and it was given the raw router pointer as well.
  std::unique_ptr<UsbDockOta> ota_;
};

// Each case sends its chunks to a fresh responder and then compares everything the transfer may
// leave behind: replies, package, flags, dumps, callback calls and log.
TEST_F(UsbDockOtaTest, Transfers) {
  const std::string p1 = Package(5000, 'a');
  const std::string p2 = Package(5000, 'b');
  const std::string p3 = Package(3000, 'c');
  // The three parts make 13000 bytes, which leaves room below the limit of 16389.
  const std::string whole = p1 + p2 + p3;
  const std::string at_limit = Package(kMaxSize, 'd');
  const std::string right = Sha1Base64(whole);
  // Dropping the last byte of the right digest gives text that is still valid base64 but decodes
  // to 19 bytes, so the length check is reached instead of the comparison of values.
  std::string digest19;
  base::Base64Decode(right, &digest19);
  digest19.pop_back();

  struct Case {
    const char* name;
    std::vector<Chunk> chunks;
    std::vector<std::string> replies;
    std::string package;  // "<none>" when no package may be stored
    std::vector<std::string> ready;
    std::string fdr_flag;
    std::vector<std::string> log;  // prefixes
  };
  // In the over-limit case the first chunk fills all 16389 bytes and is accepted; the single "x"
  // would make 16390 and is refused, and the partial file goes too. In the case of a new id, "a"
  // asked for the foreground and a reset, yet the result is "ota.zip,bg,-": the flags are dropped
  // along with the bytes. Text that is not base64 counts as a digest of size 0 and fails, unlike a
  // digest that was never given.
  const Case kCases[] = {
      {"three chunks with the right digest",
       {{"a", p1, false, false, false, right}, {"a", p2}, {"a", p3, true}},
       {"a/1:REQUEST_MORE_REQUESTS_PENDING:OK",
        "a/2:REQUEST_MORE_REQUESTS_PENDING:OK", "a/3:REQUEST_SUCCESS:OK"},
       whole,
       {"ota.zip,bg,-"},
       "<none>",
       {"INFO: Downloaded ota chunk. size=5000",
        "INFO: Last ota chunk. Wrapping up.",
        "INFO: OTA SHA1 hash matches. sha1=", "INFO: Removed dir content: "}},
      {"no digest is accepted",
       {{"a", whole, true}},
       {"a/1:REQUEST_SUCCESS:OK"},
       whole,
       {"ota.zip,bg,-"},
       "<none>",
       {"INFO: Host did not provide a SHA1 for the OTA file. sha1="}},
      {"empty package",
       {{"a", "", true, false, false, Sha1Base64("")}},
       {"a/1:REQUEST_SUCCESS:OK"},
       "",
       {"ota.zip,bg,-"},
       "<none>",
       {}},
      {"the first chunk's flags hold",
       {{"a", p1, false, true, true, right}, {"a", p2 + p3, true}},
       {"a/1:REQUEST_MORE_REQUESTS_PENDING:OK", "a/2:REQUEST_SUCCESS:OK"},
       whole,
       {"ota.zip,fg,fdr"},
       "FDR",
       {}},
      {"wrong digest",
       {{"a", whole, true, false, false, Sha1Base64("other")}},
       {"a/1:REQUEST_FAILED:SHA1 mismatch"},
       "<none>",
       {},
       "<none>",
       {"ERROR: Mismatch in SHA1 hash values. expected="}},
      {"19-byte digest",
       {{"a", whole, true, false, false, base::Base64Encode(digest19)}},
       {"a/1:REQUEST_FAILED:SHA1 mismatch"},
       "<none>",
       {},
       "<none>",
       {"ERROR: The expected sha1 has is an incorrect size. "
        "expected.size()=19, actual.size()=20"}},
      {"digest that is not base64",
       {{"a", whole, true, false, false, "not base64!"}},
       {"a/1:REQUEST_FAILED:SHA1 mismatch"},
       "<none>",
       {},
       "<none>",
       {"ERROR: The expected sha1 has is an incorrect size. "
        "expected.size()=0"}},
      {"a finished transfer's id starts afresh",
       {{"a", whole, true, false, false, Sha1Base64("other")},
        {"a", p3, true, false, false, Sha1Base64(p3)}},
       {"a/1:REQUEST_FAILED:SHA1 mismatch", "a/2:REQUEST_SUCCESS:OK"},
       p3,
       {"ota.zip,bg,-"},
       "<none>",
       {}},
      {"a new id drops the partial package",
       {{"a", p1, false, true, true}, {"b", p3, true}},
       {"a/1:REQUEST_MORE_REQUESTS_PENDING:OK", "b/2:REQUEST_SUCCESS:OK"},
       p3,
       {"ota.zip,bg,-"},
       "<none>",
       {}},
      {"exactly the limit",
       {{"a", at_limit.substr(0, 4096)}, {"a", at_limit.substr(4096), true}},
       {"a/1:REQUEST_MORE_REQUESTS_PENDING:OK", "a/2:REQUEST_SUCCESS:OK"},
       at_limit,
       {"ota.zip,bg,-"},
       "<none>",
       {}},
      {"one byte over the limit",
       {{"a", at_limit, false, true, true}, {"a", "x", true}},
       {"a/1:REQUEST_MORE_REQUESTS_PENDING:OK",
        "a/2:REQUEST_FAILED:OTA file size is too big."},
       "<none>",
       {},
       "<none>",
       {"ERROR: OTA download is too big, cancelling. would_be=16390, "
        "max=16389"}},
      {"after a refused size the same id starts afresh",
       {{"a", at_limit + "x", true}, {"a", p3, true}},
       {"a/1:REQUEST_FAILED:OTA file size is too big.",
        "a/2:REQUEST_SUCCESS:OK"},
       p3,
       {"ota.zip,bg,-"},
       "<none>",
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The cases share one directory, so a package stored by the previous case could otherwise pass
    // for the result of this one.
    ASSERT_TRUE(base::DeletePathRecursively(cache_));
    ASSERT_TRUE(base::CreateDirectory(cache_));
    // Left over from an earlier package: a new transfer removes them.
    ASSERT_TRUE(base::WriteFile(Flag(".perform_fdr"), "FDR"));
    ASSERT_TRUE(base::WriteFile(Flag(".rebooted"), "reboot"));
    // A successful case removes the dump, so it is put back for each case.
    ASSERT_TRUE(base::CreateDirectory(dump_dir_));
    ASSERT_TRUE(base::WriteFile(dump_dir_.Append("1.dmp"), "dump"));
    ready_.clear();
    Create();
    base::test::ScopedLogCapture log;
    std::vector<std::string> replies;
    // Counts on over the chunks of one case, which is why the reply to the second chunk reads
    // "a/2" and, after a change of id, "b/2".
    uint64_t seq = 1;
    for (const Chunk& chunk : c.chunks) {
      // Every reply is collected, so an extra or a missing one fails the comparison as well as a
      // wrong one.
      for (const auto& reply : Exchange(Push(chunk, seq++))) {
        replies.push_back(Describe(reply));
      }
    }
    EXPECT_EQ(replies, c.replies);
    const std::string package = Read(ota_path_);
    // Compared as a bool with only the sizes printed, because a plain EXPECT_EQ would dump
    // thousands of bytes into the output on failure.
    EXPECT_TRUE(package == c.package)
        << package.size() << " bytes instead of " << c.package.size();
    EXPECT_EQ(ready_, c.ready);
    EXPECT_EQ(Read(Flag(".perform_fdr")), c.fdr_flag);
    EXPECT_FALSE(base::PathExists(Flag(".rebooted")));
    // Neither a stored nor a refused package may leave its partial file behind.
    EXPECT_FALSE(base::PathExists(Flag(".partial")));
    // Crash dumps of the old software go once a package is stored.
    EXPECT_EQ(base::PathExists(dump_dir_.Append("1.dmp")), c.ready.empty());
    EXPECT_EQ(Property(kLogPersist), "true");
    // Each prefix has to start some log line. Order and additional lines are not checked, and an
    // empty list checks nothing.
    for (const std::string& line : c.log) {
      EXPECT_THAT(testing_support::LogLines(log), Contains(StartsWith(line)));
    }
  }
}

// Tiny chunks are gathered into blocks, large ones kept whole; the package
// comes out the same either way.
TEST_F(UsbDockOtaTest, SmallAndLargeChunksMixed) {
  // The chunks add up to 75300 + 100000 + 150000 + 70000 + 1 = 395301 bytes, far over the default
  // limit of the fixture, hence the 1 MiB given here.
  Create(1024 * 1024);
  std::vector<std::string> chunks(300, Package(251, 'a'));
  chunks.push_back(Package(100000, 'b'));
  chunks.insert(chunks.end(), 3, Package(50000, 'c'));
  chunks.push_back(Package(70000, 'd'));
  chunks.push_back("z");
  std::string whole;
  for (const std::string& chunk : chunks) whole += chunk;
  uint64_t seq = 1;
  for (size_t i = 0; i < chunks.size(); ++i) {
    const bool last = i + 1 == chunks.size();
    // Only the first chunk carries the digest, which covers the whole package; a chunk lost or put
    // in the wrong order would therefore turn the final reply into a failure.
    const auto replies = Exchange(Push(
        {"m", chunks[i], last, false, false,
         i == 0 ? std::optional<std::string>(Sha1Base64(whole)) : std::nullopt},
        seq++));
    // Stops the test here, since the next line reads the first reply.
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_EQ(replies[0].type(),
              last ? dock_proto::REQUEST_SUCCESS
                   : dock_proto::REQUEST_MORE_REQUESTS_PENDING);
  }
  EXPECT_TRUE(Read(ota_path_) == whole);
}

// A large chunk stays in the bytes it came in, without a copy of its
// payload; what a chunk carries beside its payload is kept only when it is
// little, so that padding cannot hold memory the size limit does not count.
TEST_F(UsbDockOtaTest, LargeChunksKeepTheirBytesButNotTheirPadding) {
  Create(1024 * 1024);
  const std::string plain = Package(100000, 'a');
  const std::string padded = Package(100000, 'b');
  ASSERT_EQ(Exchange(Push({"p", plain}, 1)).at(0).type(),
            dock_proto::REQUEST_MORE_REQUESTS_PENDING);
  // Holding the message as it arrived costs a few bytes more than its payload: the count must lie
  // between 100001 and 100064. The exact figure is kept as the base for the padded chunk.
  const size_t after_plain = ota_->held_bytes_for_testing();
  EXPECT_GT(after_plain, plain.size());
  EXPECT_LE(after_plain, plain.size() + 64);

  dock_proto::DockRequest request = Push({"p", padded}, 2);
  dock_proto::DovrelDockRequest inner;
  ASSERT_TRUE(request.vendor_request().UnpackTo(&inner));
  dock_proto::OtaPush* push = inner.mutable_ota_push();
  // Adds 200000 bytes under a field number the message does not define. Protobuf keeps unknown
  // fields when it serializes, so they are still there once the message is packed again, and they
  // reach the responder beside the payload.
  push->GetReflection()->MutableUnknownFields(push)->AddLengthDelimited(
      99, std::string(200000, 'x'));
  request.mutable_vendor_request()->PackFrom(inner);
  ASSERT_EQ(Exchange(request).at(0).type(),
            dock_proto::REQUEST_MORE_REQUESTS_PENDING);
  // The padded chunk may add its 100000 payload bytes and nothing else. Had its message been kept
  // as it came, the count would have grown by more than 300000.
  EXPECT_EQ(ota_->held_bytes_for_testing(), after_plain + padded.size());

  // The closing chunk brings the package to 200001 bytes; the stored file then shows that both
  // ways of holding a chunk give back the right bytes in the right order.
  EXPECT_EQ(Describe(Exchange(Push({"p", "z", true}, 3)).at(0)),
            "p/3:REQUEST_SUCCESS:OK");
  EXPECT_TRUE(Read(ota_path_) == plain + padded + "z");
}

// The pending callback alone causes the refusal: no package lies in the cache, and the chunk is
// complete and well within the limit.
TEST_F(UsbDockOtaTest, PendingPackageRefusesChunks) {
  Create();
  pending_ = true;
  EXPECT_EQ(Describe(Exchange(Push({"a", "x", true}, 1)).at(0)),
            "a/1:REQUEST_FAILED:OTA already transferred, pending reboot.");
  EXPECT_FALSE(base::PathExists(ota_path_));
}

TEST_F(UsbDockOtaTest, UnwritablePackageIsDropped) {
  // The directory "missing" is never created, so the file cannot be opened and all 5000 bytes
  // remain unwritten, as the log line says.
  ota_path_ = temp_dir_.GetPath().Append("missing/ota.zip");
  Create();
  base::test::ScopedLogCapture log;
  const std::string package = Package(5000);
  EXPECT_EQ(Describe(Exchange(Push({"a", package, true, true, true}, 1)).at(0)),
            "a/1:REQUEST_FAILED:Unable to write to disk");
  EXPECT_TRUE(ready_.empty());
  EXPECT_THAT(testing_support::LogLines(log),
              Contains(StartsWith("ERROR: Unable to write all of OTA to disk. "
                                  "remaining=5000")));
  EXPECT_EQ(Property(kLogPersist), "true");
  // The transfer is over: the same id starts afresh.
  ota_path_ = cache_.Append("ota.zip");
  Create();
  EXPECT_EQ(Describe(Exchange(Push({"a", "x", true}, 2)).at(0)),
            "a/2:REQUEST_SUCCESS:OK");
  EXPECT_EQ(Read(ota_path_), "x");
}

// A dump directory someone else is working in is left alone: waiting for
// its lock on the router's sequence could wait for this very sequence.
TEST_F(UsbDockOtaTest, BusyDumpDirectoryIsLeftAlone) {
  Create();
  ASSERT_TRUE(base::CreateDirectory(dump_dir_));
  ASSERT_TRUE(base::WriteFile(dump_dir_.Append("1.dmp"), "dump"));
  // Holds the lock until the test ends, so the push meets a locked directory. The package is
  // accepted all the same, and only a warning tells of the dumps left in place.
  DumpDirectoryLock uploader(dump_dir_);
  ASSERT_TRUE(uploader.Lock());
  base::test::ScopedLogCapture log;
  EXPECT_EQ(Describe(Exchange(Push({"a", "x", true}, 1)).at(0)),
            "a/1:REQUEST_SUCCESS:OK");
  EXPECT_TRUE(base::PathExists(dump_dir_.Append("1.dmp")));
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("WARNING: Failed to remove dir content: '" +
                       dump_dir_.value() + "'. Continuing..."));
}

TEST_F(UsbDockOtaTest, UndecodableRequests) {
  Create();
  // This request is answered on its way through the router, with a message different from the one
  // the two handlers give when called directly below.
  EXPECT_EQ(Describe(Exchange(test::BrokenVendorRequest("r", 1)).at(0)),
            "r/1:REQUEST_FAILED:Dock cannot handle this type of request.");
  base::test::ScopedLogCapture log;
  // Calls the handlers directly with requests they cannot unpack. Their answers are then fetched
  // with TakeResponses(), as no Exchange() is there to return them. The id ends in a line break,
  // which the reply must carry unchanged while the log shows it escaped as a backslash and an "n",
  // so that an id cannot break a log line.
  ota_->HandleOtaPush(test::ForeignVendorRequest("f\n", 2));
  ota_->HandleOtaHalt(test::ForeignVendorRequest("f\n", 3));
  std::vector<std::string> replies;
  for (const auto& reply : TakeResponses()) replies.push_back(Describe(reply));
  const std::string kFailed =
      ":REQUEST_FAILED:Internal message handling error in dock software.";
  EXPECT_EQ(replies,
            (std::vector<std::string>{"f\n/2" + kFailed, "f\n/3" + kFailed}));
  EXPECT_THAT(
      testing_support::LogLines(log),
      Contains("ERROR: Dovrel dock request not found in request #f\\n"));
  EXPECT_THAT(
      testing_support::LogLines(log),
      Contains("ERROR: Dovrel dock request not found in request #f\\n, seq=3"));
  // A halt that cannot be decoded must not cancel anything.
  EXPECT_EQ(cancels_, 0);
}

TEST_F(UsbDockOtaTest, HaltCancelsAndDeletesThePackage) {
  Create();
  // Twenty bytes of value 1 give the hex text "01" repeated twenty times. The request carries the
  // digest in base64, but the log must show it in hex.
  const std::string digest(20, '\x01');
  std::string hex;
  for (int i = 0; i < 20; ++i) hex += "01";
  struct Case {
    std::optional<std::string> sha1;
    std::string log;
  };
  const Case kCases[] = {
      {base::Base64Encode(digest), "INFO: Host send OtaHalt. sha1=" + hex},
      {std::nullopt, "INFO: Host send OtaHalt. sha1="},
  };
  // cancels_ runs on over the cases, so the expected count does too; each halt has to ask for the
  // cancel exactly once.
  int expected_cancels = 0;
  for (const Case& c : kCases) {
    // Written after Create(), so that the startup check does not take the package for one left
    // unapplied.
    ASSERT_TRUE(base::WriteFile(ota_path_, "package"));
    ASSERT_TRUE(base::WriteFile(Flag(".perform_fdr"), "FDR"));
    base::test::ScopedLogCapture log;
    const std::vector<dock_proto::DockResponse> replies =
        Exchange(Halt("h", c.sha1));
    ASSERT_EQ(replies.size(), 1u);
    // A halt that succeeds is answered without a message, so the text has no ":OK" at the end as
    // it has for pushes.
    EXPECT_EQ(Describe(replies[0]), "h/1:REQUEST_SUCCESS");
    EXPECT_EQ(cancels_, ++expected_cancels);
    EXPECT_FALSE(base::PathExists(ota_path_));
    // A halt deletes the package but leaves the reset flag where it is.
    EXPECT_EQ(Read(Flag(".perform_fdr")), "FDR");
    EXPECT_THAT(testing_support::LogLines(log), Contains(c.log));
  }
}

// A package whose reboot can no longer be stopped is not withdrawn: the
// tablet hears so, and the package stays for the reboot applying it.
TEST_F(UsbDockOtaTest, HaltRefusedOnceTheRebootIsUnderWay) {
  Create();
  // The cancel callback is still asked, once; its false is what turns the halt into a refusal.
  cancel_result_ = false;
  ASSERT_TRUE(base::WriteFile(ota_path_, "package"));
  const std::vector<dock_proto::DockResponse> replies =
      Exchange(Halt("h", std::nullopt));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(Describe(replies[0]),
            "h/1:REQUEST_FAILED:OTA reboot already under way.");
  EXPECT_EQ(cancels_, 1);
  EXPECT_EQ(Read(ota_path_), "package");
}

TEST_F(UsbDockOtaTest, StateReportsTimeSinceCheckAndPending) {
  Create();
  // A clock 296.265 ms past a whole second: the reply keeps the 296 ms.
  const base::TimeDelta since_epoch =
      base::Time::Now() - base::Time::UnixEpoch();
  const base::TimeDelta past_second =
      since_epoch - base::Seconds(since_epoch.InSeconds());
  // Moves to the next whole second and 296265 microseconds beyond. With a clock at .750 of a
  // second this advances by 0.250 + 0.296265 = 0.546265 seconds.
  env_.AdvanceClock(base::Seconds(1) - past_second +
                    base::Microseconds(296265));
  const int64_t now = (base::Time::Now() - base::Time::UnixEpoch()).InSeconds();
  struct Case {
    const char* property;  // null: unset
    bool pending;
    int64_t since_seconds;  // and 296 ms
  };
  // A time that cannot be used stands for one second after the epoch, hence now - 1, while one in
  // the future gives the full time since the epoch, now. A usable value is simply subtracted, as
  // in now - 1000.
  const Case kCases[] = {
      // Unset or empty: one second after the epoch.
      {nullptr, false, now - 1},
      {"", true, now - 1},
      {"1000", false, now - 1000},
      // In the future: the time since the epoch instead.
      {"99999999999", false, now},
      // "0" and text without a number count as empty, not as the year 1601.
      {"0", false, now - 1},
      {"abc", false, now - 1},
      // Before the epoch, however far (even beyond the clock's range):
      // like empty.
      {"-5", false, now - 1},
      {"-9999999999999", false, now - 1},
      {"-9223372036854775808", false, now - 1},
      // Beyond the clock's range the other way: in the future.
      {"9223372036854775807", false, now},
  };
  const std::string recent = base::NumberToString(now - 100);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.property ? c.property : "unset");
    // The case that leaves the property unset has to stay first, because later cases set it and
    // none clears it again.
    if (c.property) SetProperty("persist.dock.last_ota_state", c.property);
    pending_ = c.pending;
    dock_proto::DovrelDockRequest inner;
    // Calling the mutable accessor is enough to mark the request as present; it has no fields to
    // fill.
    inner.mutable_ota_state_request();
    const std::vector<dock_proto::DockResponse> replies =
        Exchange(VendorRequest("s", 3, inner));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(Describe(replies[0]), "s/3:REQUEST_SUCCESS");
    const dock_proto::OtaState state = VendorResponseOf(replies[0]).ota_state();
    EXPECT_EQ(state.update_pending(), c.pending);
    EXPECT_EQ(state.since_last_check().seconds(), c.since_seconds);
    // The 265 microseconds beyond the millisecond are cut off, not rounded or passed on.
    EXPECT_EQ(state.since_last_check().nanos(), 296000000);
  }
  SetProperty("persist.dock.last_ota_state", recent);
  dock_proto::DovrelDockRequest inner;
  inner.mutable_ota_state_request();
  EXPECT_EQ(VendorResponseOf(Exchange(VendorRequest("s", 4, inner)).at(0))
                .ota_state()
                .since_last_check()
                .seconds(),
            100);

  // Leaves the next send outstanding, so that it can be completed as failed below; with automatic
  // acknowledgement the warning could not be provoked.
  set_auto_ack(false);
  base::test::ScopedLogCapture log;
  Exchange(VendorRequest("s", 5, inner));
  connector_.CompleteOldestSend(false);
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("WARNING: The OtaState message failed to send. "
                       "request_id=s, sequence_number=5"));

  // A clock beyond the longest Duration: the longest, still a valid one.
  set_auto_ack(true);
  // 366 * 11000 days are 347846400000 seconds, more than the 315576000000 a protobuf Duration may
  // hold. The reply is held to that maximum with zero nanos, since any fraction on top would make
  // it invalid.
  env_.AdvanceClock(base::TimeDelta::FromDays(366 * 11000));
  const dock_proto::OtaState far = VendorResponseOf(
      Exchange(VendorRequest("s", 6, inner)).at(0)).ota_state();
  EXPECT_EQ(far.since_last_check().seconds(), 315576000000);
  EXPECT_EQ(far.since_last_check().nanos(), 0);
}

TEST_F(UsbDockOtaTest, StartupSchedulesAnUnappliedPackage) {
  struct Case {
    const char* name;
    std::vector<const char*> files;  // "" is the package, else extensions
    std::vector<std::string> ready;
    std::vector<const char*> files_after;
  };
  // Without .rebooted a package counts as unapplied: it stays and is announced in the background,
  // with a reset if .perform_fdr lies beside it. With .rebooted it has been applied, and
  // everything is removed. Flags without a package are removed too, and a .partial file is never
  // taken for a package.
  const Case kCases[] = {
      {"unapplied package", {""}, {"ota.zip,bg,-"}, {""}},
      {"unapplied package with a reset",
       {"", ".perform_fdr"},
       {"ota.zip,bg,fdr"},
       {"", ".perform_fdr"}},
      {"applied package", {"", ".perform_fdr", ".rebooted"}, {}, {}},
      {"flags without a package", {".perform_fdr", ".rebooted"}, {}, {}},
      {"a write cut short", {".partial", ".perform_fdr"}, {}, {}},
      {"a write cut short after the last package",
       {"", ".partial"},
       {"ota.zip,bg,-"},
       {""}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(base::DeletePathRecursively(cache_));
    ASSERT_TRUE(base::CreateDirectory(cache_));
    for (const char* extension : c.files) {
      ASSERT_TRUE(
          base::WriteFile(*extension ? Flag(extension) : ota_path_, "x"));
    }
    ready_.clear();
    base::test::ScopedLogCapture log;
    // The files must be in place before this, since the responder looks for them as it starts.
    Create();
    // The package is announced one second after the start: not yet at 999 milliseconds, but with
    // the one that follows.
    env_.FastForwardBy(base::Milliseconds(999));
    EXPECT_TRUE(ready_.empty());
    env_.FastForwardBy(base::Milliseconds(1));
    EXPECT_EQ(ready_, c.ready);
    for (const char* extension :
         {"", ".perform_fdr", ".rebooted", ".partial"}) {
      const bool kept = std::find_if(c.files_after.begin(), c.files_after.end(),
                                     [&](const char* e) {
                                       // One side is made a std::string because comparing two
                                       // const char* would compare addresses, not text.
                                       return std::string(e) == extension;
                                     }) != c.files_after.end();
      EXPECT_EQ(base::PathExists(*extension ? Flag(extension) : ota_path_),
                kept)
          << extension;
    }
    if (!c.ready.empty()) {
      EXPECT_THAT(testing_support::LogLines(log),
                  Contains("WARNING: Found OTA file unapplied, scheduling "
                           "reboot. path=" +
                           ota_path_.value() + ", perform_fdr=" +
                           (c.ready[0].ends_with("fdr") ? "1" : "0")));
    }
  }
}

TEST_F(UsbDockOtaTest, RebootFlagAndLogPersistence) {
  // Starting from "false" shows that creating the responder is what turns the property on.
  SetProperty(kLogPersist, "false");
  Create();
  EXPECT_EQ(Property(kLogPersist), "true");
  ota_->WriteRebootFlag();
  EXPECT_EQ(Read(Flag(".rebooted")), "reboot");

  // With no directory to write to, the flag cannot be stored; the call returns normally and the
  // error appears only in the log.
  ota_path_ = temp_dir_.GetPath().Append("missing/ota.zip");
  Create();
  base::test::ScopedLogCapture log;
  ota_->WriteRebootFlag();
  EXPECT_THAT(testing_support::LogLines(log),
              Contains("ERROR: Unable to write the ota reboot flag. "
                       "ota_reboot_flag=" +
                       Flag(".rebooted").value()));
}

}  // namespace
}  // namespace ondrel
