/*
 * Sets up and inspects the files that the crash upload and feedback tests work on. Entries are
 * added through a SynchronizedMinidumpManager under the directory's lock, but the lock file and
 * metadata are read back without it, so a test should let writers finish before it reads. The rest
 * builds a dock configuration, writes a script that plays the state-dump program, turns messages
 * into short text and runs tasks until a condition holds.
 */
#include "iot_services/usb_dock/crash_upload/test/crash_test_support.h"

#include <utility>

#include "base/check.h"
#include "base/files/file_util.h"
#include "base/strings/string_number_conversions.h"
#include "base/task/sequenced_task_runner.h"
#include "base/time/time_override.h"
#include "crash/linux/lockfile_format.h"
#include "crash/linux/synchronized_minidump_manager.h"
#include "platform/properties/property_store.h"

namespace ondrel::test {
namespace {

// Carries one AppendDump call into DoWork, which RunLocked runs with the lock held. It keeps only
// a reference to the entry, which must outlive it; ListEntry uses it as a temporary, so that
// holds.
class Appender : public SynchronizedMinidumpManager {
 public:
  Appender(const base::FilePath& dir, const DumpInfo& entry)
      : SynchronizedMinidumpManager(dir), entry_(entry) {}
  bool Run() { return RunLocked(); }

 private:
  bool DoWork() override { return AppendDump(entry_); }
  const DumpInfo& entry_;
};

}  // namespace

// The property directory override is the first member, so it is in place before
// CreateSystemProperties runs. config_ is the last, so it goes before the properties and the
// preference factory it points to.
DockConfigForTest::DockConfigForTest(const base::FilePath& dir,
                                     MessageRouter* router, bool opted_in,
                                     const std::string& client_id)
    : property_dir_(property_standin::kStoreDirVariable,
                    dir.Append("properties").value()) {
  const base::FilePath pref_file = dir.Append(".yarnet.conf");
  // The client id is pasted in unescaped, so it must not contain a quote or a backslash. With true
  // and abc the file reads
  // {"opt-in":{"stats":true},"user_experience_metrics":{"client_id2":"abc"}}.
  CHECK(base::WriteFile(
      pref_file, std::string(R"({"opt-in":{"stats":)") +
                     (opted_in ? "true" : "false") +
                     R"(},"user_experience_metrics":{"client_id2":")" +
                     client_id + R"("}})"));
  pref_factory_.SetUserPrefsFile(pref_file,
                                 base::SequencedTaskRunner::GetCurrentDefault());
  system_properties_ = CreateSystemProperties();
  config_ = std::make_unique<UsbDockConfig>(router, system_properties_.get(),
                                            &pref_factory_);
}

DockConfigForTest::~DockConfigForTest() = default;

DumpInfo CrashEntry(const std::string& dump, const std::string& log,
                    const std::vector<std::string>& attachments) {
  MinidumpParams params;
  params.uptime = 5000;
  params.release_version = "3.72";
  params.build_number = "386727";
  params.exec_name = "dockhost";
  // Under a mock-time task environment this is the mock time, not the real date.
  return DumpInfo(dump, log, base::Time::Now(), params, attachments);
}

void ListEntry(const base::FilePath& dump_dir, const DumpInfo& entry) {
  CHECK(Appender(dump_dir, entry).Run());
}

std::vector<DumpInfo> ListedEntries(const base::FilePath& dump_dir) {
  std::string text;
  // The result is ignored on purpose: a missing lock file is parsed as empty text.
  base::ReadFileToString(dump_dir.Append("lockfile"), &text);
  std::vector<DumpInfo> entries;
  for (const base::Value& entry : ParseLockfile(text).entries)
    entries.emplace_back(&entry);
  return entries;
}

std::vector<std::string> ListedDumps(const base::FilePath& dump_dir) {
  std::vector<std::string> dumps;
  for (const DumpInfo& entry : ListedEntries(dump_dir))
    dumps.push_back(entry.dump());
  return dumps;
}

int CountedUploads(const base::FilePath& dump_dir) {
  std::string text;
  if (!base::ReadFileToString(dump_dir.Append("metadata"), &text)) return -1;
  std::optional<base::Value::Dict> metadata = ParseMetadata(text);
  if (!metadata) return -1;
  // A missing key gives -1 as well, so a count of 0 means that 0 was really stored.
  return metadata->FindIntByDottedPath("ratelimit.period_dumps").value_or(-1);
}

FakeDumpState WriteFakeDumpState(const base::FilePath& dir) {
  FakeDumpState fake;
  fake.program = dir.Append("dumpstate");
  fake.args_file = dir.Append("dumpstate.args");
  fake.fail_flag = dir.Append("dumpstate.fail");
  fake.hold_flag = dir.Append("dumpstate.hold");
  // The arguments are written before the wait, so args_file appears while the program is held.
  // Both flags are looked up on each run, so a test can change them between requests. $5 is the
  // prefix in the call -w api-request -z -o prefix. Paths stand in single quotes and must not
  // contain one.
  const std::string script =
      "#!/bin/sh\n"
      "printf '%s\\n' \"$@\" > '" + fake.args_file.value() + "'\n"
      "while [ -e '" + fake.hold_flag.value() + "' ]; do sleep 0.02; done\n"
      "if [ -e '" + fake.fail_flag.value() + "' ]; then exit 1; fi\n"
      "printf 'dock state\\n' | gzip -c > \"$5.txt.gz\"\n";
  CHECK(base::WriteFile(fake.program, script));
  CHECK(base::SetPosixFilePermissions(fake.program, 0755));
  return fake;
}

std::string DescribeCrashMessage(const dock_proto::DockResponse& message) {
  std::string type = dock_proto::ResponseType_Name(message.type());
  if (message.type() == dock_proto::ASYNC_MORE_PENDING) type = "MORE";
  if (message.type() == dock_proto::ASYNC_SUCCESS) type = "SUCCESS";
  std::string text = base::NumberToString(message.sequence_number()) + " " + type;
  dock_proto::DovrelDockResponse vendor;
  // Fails both for a message without a vendor response and for one of another type.
  if (!message.vendor_response().UnpackTo(&vendor)) return text + " <no vendor>";
  if (vendor.has_crash_header()) return text + " header";
  if (!vendor.has_crash_file()) return text + " <other>";
  const dock_proto::CrashFile& file = vendor.crash_file();
  // For example "3 SUCCESS attachment_0.txt.gz 1047552+10 last" for a final chunk of 10 bytes.
  return text + " " + file.filename() + " " +
         base::NumberToString(file.offset()) + "+" +
         base::NumberToString(file.payload().size()) +
         (file.last_chunk() ? " last" : "");
}

bool RunUntil(base::test::TaskEnvironment& env,
              const std::function<bool()>& done) {
  const base::TimeTicks give_up =
      base::subtle::TimeTicksNowIgnoringOverride() + base::Seconds(60);
  // The condition is tested first, so one that already holds runs no tasks. The time limit is
  // checked between rounds only and cannot cut short a RunUntilIdle that blocks.
  while (!done()) {
    if (base::subtle::TimeTicksNowIgnoringOverride() > give_up) return false;
    env.RunUntilIdle();
  }
  return true;
}

}  // namespace ondrel::test
