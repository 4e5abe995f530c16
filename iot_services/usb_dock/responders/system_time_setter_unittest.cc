/*
 * Sends date requests through a real router to a SystemTimeSetter and checks what each one leaves
 * behind: the reply, the time handed to the clock, the target of the localtime link, the number of
 * timezone resets and the log. The zone files, the link and its temporary twin are in the test's
 * own directory, and a recording delegate stands where the system clock would be. A test calls
 * Create() before it uses delegate_ or setter_. The table test goes through requests, while the
 * last test calls SetTimezoneID directly to make the two link steps fail one at a time.
 */
#include "iot_services/usb_dock/responders/system_time_setter.h"

#include <errno.h>

#include <memory>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/test/scoped_log_capture.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/responders/test/responder_test.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using test::Describe;
using ::testing::Contains;
using ::testing::StartsWith;

// Records what would reach the clock; the machine's own is never touched.
class RecordingDelegate : public SystemTimeSetter::Delegate {
 public:
  // Follows the settimeofday convention: 0 on success, -1 with errno set on refusal. The time is
  // recorded before the refusal, so a refused call still shows up in times.
  int SetTimeOfDay(const timeval* tv, const struct timezone* tz) override {
    // The microseconds are not zero-padded: {5, 0} becomes "5.0", and {1, 50} would become "1.50".
    times.push_back(std::to_string(tv->tv_sec) + "." +
                    std::to_string(tv->tv_usec));
    EXPECT_EQ(tz, nullptr);
    if (refuse_errno == 0) return 0;
    // Set last, after the recording and the expectation, so that neither can overwrite the errno
    // the caller reads.
    errno = refuse_errno;
    return -1;
  }
  void ResetTimezone() override { ++resets; }

  std::vector<std::string> times;
  int resets = 0;
  int refuse_errno = 0;
};

// Builds a request with sequence number 1, which is why the replies below begin with "t/1" for the
// id "t".
dock_proto::DockRequest SetDateTime(const std::string& id, int64_t seconds,
                                    int32_t nanos, const std::string& zone) {
  dock_proto::DockRequest request;
  request.set_request_id(id);
  request.set_sequence_number(1);
  dock_proto::SetDateTime* date_time = request.mutable_set_timestamp();
  // With both parts zero the target_time field stays unset, which is how the epoch case asks for a
  // missing time, not an explicit zero.
  if (seconds || nanos) {
    date_time->mutable_target_time()->set_seconds(seconds);
    date_time->mutable_target_time()->set_nanos(nanos);
  }
  date_time->set_timezone(zone);
  return request;
}

// Lays out a small zone tree and a separate directory for the link. The link itself is not made
// here, so a test starts without one.
class SystemTimeSetterTest : public test::ResponderTest {
 protected:
  SystemTimeSetterTest() {
    const base::FilePath root = temp_dir_.GetPath();
    zoneinfo_ = root.Append("zoneinfo");
    // Also creates zoneinfo itself, as CreateDirectory makes missing parents.
    CHECK(base::CreateDirectory(zoneinfo_.Append("America")));
    CHECK(base::CreateDirectory(zoneinfo_.Append("Europe")));
    CHECK(base::WriteFile(zoneinfo_.Append("America/New_York"), "TZif"));
    CHECK(base::WriteFile(zoneinfo_.Append("Europe/Paris"), "TZif"));
    // A zone that exists and has a line break in its name, so that the escaping in the log can be
    // checked on a successful change too.
    CHECK(base::WriteFile(zoneinfo_.Append("Odd\nZone"), "TZif"));
    CHECK(base::CreateDirectory(root.Append("etc")));
    // This file really exists at zoneinfo/../etc/passwd, so a refusal of "../etc/passwd" cannot be
    // explained by a missing file.
    CHECK(base::WriteFile(root.Append("etc/passwd"), "root"));
    CHECK(base::CreateDirectory(root.Append("glent")));
    localtime_ = root.Append("glent/localtime");
    // In the same directory as the link, so that moving one over the other stays within a file
    // system.
    localtime_temp_ = root.Append("glent/localtime2");
  }

  void Create() {
    auto delegate = std::make_unique<RecordingDelegate>();
    // Taken before the move below, which hands ownership to the setter. The pointer is good only
    // as long as that setter_ lives; a further Create() replaces both.
    delegate_ = delegate.get();
    setter_ = std::make_unique<SystemTimeSetter>(
        router_.get(), localtime_, localtime_temp_,
        base::FilePath(zoneinfo_.value() + "/"), std::move(delegate));
  }

  // The link's target relative to the zone directory, or a description.
  std::string LinkTarget() {
    base::FilePath target;
    // Fails both when nothing is there and when something other than a link is, so PathExists
    // tells the two apart.
    if (!base::ReadSymbolicLink(localtime_, &target)) {
      return base::PathExists(localtime_) ? "<not a link>" : "<none>";
    }
    base::FilePath relative;
    // Succeeds only for a target below the zone directory: zoneinfo/Europe/Paris gives
    // "Europe/Paris", while "/etc/localtime" comes back whole.
    if (!zoneinfo_.AppendRelativePath(target, &relative)) return target.value();
    return relative.value();
  }

  base::FilePath zoneinfo_;
  base::FilePath localtime_;
  base::FilePath localtime_temp_;
  RecordingDelegate* delegate_ = nullptr;
  // Holds a pointer to the base fixture's router. As a member of the derived class it is destroyed
  // before the base destructor resets that router.
  std::unique_ptr<SystemTimeSetter> setter_;
};

// The clock and the zone are handled independently: a bad zone still sets the time, a refused
// clock is reported next to a zone failure, and one reply carries both messages.
TEST_F(SystemTimeSetterTest, Requests) {
  const std::string kZoneFailed =
      "t/1:REQUEST_FAILED:Unable to set system timezone";
  // Ends right after the zone directory's slash, so a case can append the zone id as it is
  // expected in the log, or use the bare prefix when only the failure matters.
  const std::string kMissing =
      "ERROR: SetTimezoneID: Cannot find timezone "
      "file " +
      zoneinfo_.value() + "/";
  struct Case {
    const char* name;
    std::string link;  // "": no link; else a target below the zone directory
                       // or, starting with "/", an absolute target
    dock_proto::DockRequest request;
    // 0 lets the clock accept the time; another value is the errno it fails with.
    int refuse_errno;
    std::string reply;
    std::string time;
    std::string link_after;
    int resets;
    // An empty list checks nothing about the log; it does not claim that nothing was logged.
    std::vector<std::string> log;  // prefixes of lines that must appear
  };
  // In the first case 999999999 ns / 1000 gives 999999 us; rounding up would give 1000000, which
  // is outside the range of tv_usec. The NUL case passes a length of 18: 16 characters of
  // "America/New_York", the NUL and "x". Cut at the NUL it would name an existing zone, so the
  // failure shows that the whole string counts. In the log prefixes "\\n" is a backslash and an n,
  // the escaped form, while link_after has the real line break.
  const Case kCases[] = {
      {"microseconds are cut from nanoseconds",
       "America/New_York",
       SetDateTime("t", 1700000000, 999999999, ""),
       0,
       "t/1:REQUEST_SUCCESS",
       "1700000000.999999",
       "America/New_York",
       0,
       {}},
      {"no target time is the epoch",
       "",
       SetDateTime("t", 0, 0, ""),
       0,
       "t/1:REQUEST_SUCCESS",
       "0.0",
       "<none>",
       0,
       {}},
      {"refused clock",
       "",
       SetDateTime("t", 5, 0, ""),
       EPERM,
       "t/1:REQUEST_FAILED:Unable to set the system time.",
       "5.0",
       "<none>",
       0,
       {"ERROR: Unable to set the system time. tv={5, 0}: Operation not "
        "permitted (1)"}},
      {"same zone touches nothing",
       "America/New_York",
       SetDateTime("t", 1, 0, "America/New_York"),
       0,
       "t/1:REQUEST_SUCCESS",
       "1.0",
       "America/New_York",
       0,
       {}},
      {"new zone",
       "America/New_York",
       SetDateTime("t", 1, 0, "Europe/Paris"),
       0,
       "t/1:REQUEST_SUCCESS",
       "1.0",
       "Europe/Paris",
       1,
       {"INFO: System timezone changed: old=America/New_York, "
        "new=Europe/Paris"}},
      {"missing link is written, also for the default zone",
       "",
       SetDateTime("t", 1, 0, "America/New_York"),
       0,
       "t/1:REQUEST_SUCCESS",
       "1.0",
       "America/New_York",
       1,
       {}},
      {"link outside the zone directory is replaced",
       "/etc/localtime",
       SetDateTime("t", 1, 0, "Europe/Paris"),
       0,
       "t/1:REQUEST_SUCCESS",
       "1.0",
       "Europe/Paris",
       1,
       {"INFO: System timezone changed: old=, new=Europe/Paris"}},
      {"unknown zone",
       "America/New_York",
       SetDateTime("t", 1, 0, "Mars/Olympus"),
       0,
       kZoneFailed,
       "1.0",
       "America/New_York",
       0,
       {kMissing + "Mars/Olympus"}},
      {"parent reference",
       "America/New_York",
       SetDateTime("t", 1, 0, "../etc/passwd"),
       0,
       kZoneFailed,
       "1.0",
       "America/New_York",
       0,
       {kMissing + "../etc/passwd"}},
      {"absolute zone",
       "America/New_York",
       SetDateTime("t", 1, 0, temp_dir_.GetPath().Append("etc/passwd").value()),
       0,
       kZoneFailed,
       "1.0",
       "America/New_York",
       0,
       {kMissing}},
      {"a directory is no zone",
       "Europe/Paris",
       SetDateTime("t", 1, 0, "America"),
       0,
       kZoneFailed,
       "1.0",
       "Europe/Paris",
       0,
       {kMissing + "America"}},
      {"NUL in the zone",
       "Europe/Paris",
       SetDateTime("t", 1, 0, std::string("America/New_York\0x", 18)),
       0,
       kZoneFailed,
       "1.0",
       "Europe/Paris",
       0,
       {kMissing}},
      // The tablet's zone id reaches the log escaped: it cannot forge a
      // line of its own.
      {"a line break in an unknown zone",
       "Europe/Paris",
       SetDateTime("t", 1, 0, "x\nERROR: forged"),
       0,
       kZoneFailed,
       "1.0",
       "Europe/Paris",
       0,
       {kMissing + "x\\nERROR: forged"}},
      {"a line break in a zone that exists",
       "America/New_York",
       SetDateTime("t", 1, 0, "Odd\nZone"),
       0,
       "t/1:REQUEST_SUCCESS",
       "1.0",
       "Odd\nZone",
       1,
       {"INFO: System timezone changed: old=America/New_York, "
        "new=Odd\\nZone"}},
      {"a line break in the zone set before",
       "Odd\nZone",
       SetDateTime("t", 1, 0, "Europe/Paris"),
       0,
       "t/1:REQUEST_SUCCESS",
       "1.0",
       "Europe/Paris",
       1,
       {"INFO: System timezone changed: old=Odd\\nZone, "
        "new=Europe/Paris"}},
      {"clock and zone both fail",
       "",
       SetDateTime("t", 2, 0, "Nowhere"),
       EPERM,
       "t/1:REQUEST_FAILED:Unable to set the system time. Unable to set "
       "system timezone",
       "2.0",
       "<none>",
       0,
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Removes the link the previous case left, not the zone file it points to. The cases share one
    // directory, so without this CreateSymbolicLink would fail on the existing name.
    base::DeleteFile(localtime_);
    if (!c.link.empty()) {
      ASSERT_TRUE(base::CreateSymbolicLink(
          c.link[0] == '/' ? base::FilePath(c.link) : zoneinfo_.Append(c.link),
          localtime_));
    }
    // A new delegate for each case, so times and resets count from nothing.
    Create();
    delegate_->refuse_errno = c.refuse_errno;
    // Opened inside the loop, so that a line from an earlier case cannot satisfy this one.
    base::test::ScopedLogCapture log;
    std::vector<dock_proto::DockResponse> replies = Exchange(c.request);
    // An assertion, since replies[0] is read next; a failure here ends the whole test, not just
    // the case.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(Describe(replies[0]), c.reply);
    // Comparing the whole vector also proves that the clock was called exactly once.
    EXPECT_EQ(delegate_->times, std::vector<std::string>{c.time});
    EXPECT_EQ(LinkTarget(), c.link_after);
    EXPECT_EQ(delegate_->resets, c.resets);
    for (const std::string& line : c.log) {
      EXPECT_THAT(testing_support::LogLines(log), Contains(StartsWith(line)));
    }
    // The temporary link never stays behind.
    EXPECT_FALSE(base::PathExists(localtime_temp_));
  }
}

// Replacing the link takes two steps, making a temporary link and moving it into place. Each is
// made to fail in turn, and neither failure may change what is at localtime_ or reset the
// timezone.
TEST_F(SystemTimeSetterTest, LinkThatCannotBeReplacedStaysAsItWas) {
  Create();
  base::test::ScopedLogCapture log;
  // The temporary link cannot be made: its directory is missing.
  auto broken = std::make_unique<RecordingDelegate>();
  RecordingDelegate* delegate = broken.get();
  // Differs from setter_ only in its temporary path and its delegate, so the failure can come only
  // from there.
  SystemTimeSetter no_temp_dir(
      router_.get(), localtime_, temp_dir_.GetPath().Append("missing/l2"),
      base::FilePath(zoneinfo_.value() + "/"), std::move(broken));
  EXPECT_FALSE(no_temp_dir.SetTimezoneID("Europe/Paris"));
  EXPECT_EQ(LinkTarget(), "<none>");
  EXPECT_EQ(delegate->resets, 0);
  EXPECT_THAT(testing_support::LogLines(log),
              Contains(StartsWith("ERROR: SetTimezoneID: Unable to create "
                                  "symlink ")));

  // The link's place is taken by a directory that a rename cannot replace.
  ASSERT_TRUE(base::CreateDirectory(localtime_.Append("x")));
  // localtime_ is now a directory with an entry in it. The temporary link can be made this time,
  // as setter_ uses the existing directory, and it is the move that fails.
  EXPECT_FALSE(setter_->SetTimezoneID("Europe/Paris"));
  // The log still holds the lines of the first half, but "move" instead of "create" keeps those
  // from matching.
  EXPECT_THAT(testing_support::LogLines(log),
              Contains(StartsWith("ERROR: SetTimezoneID: Unable to move "
                                  "symlink ")));
  EXPECT_TRUE(base::DirectoryExists(localtime_.Append("x")));
  EXPECT_EQ(delegate_->resets, 0);
}

}  // namespace
}  // namespace ondrel
