// Test support for the crash uploader and the feedback reporter: a dock
// configuration over a preference file in a temporary directory, and the
// dump directory as other crash writers fill it.

#ifndef IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_TEST_CRASH_TEST_SUPPORT_H_
#define IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_TEST_CRASH_TEST_SUPPORT_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/test/scoped_environment_variable_override.h"
#include "base/test/task_environment.h"
#include "components/prefs/pref_service_factory.h"
#include "crash/linux/dump_info.h"
#include "iot_services/usb_dock/link/dock_proto.h"
#include "iot_services/usb_dock/responders/usb_dock_config.h"
#include "service_base/system_properties.h"

namespace ondrel::test {

// A UsbDockConfig whose preferences say |opted_in| and |client_id|, with
// device properties and the preference file under |dir|. Made on the
// caller's sequence, which must run tasks.
class DockConfigForTest {
 public:
  DockConfigForTest(const base::FilePath& dir, MessageRouter* router,
                    bool opted_in, const std::string& client_id);
  DockConfigForTest(const DockConfigForTest&) = delete;
  DockConfigForTest& operator=(const DockConfigForTest&) = delete;
  ~DockConfigForTest();

  UsbDockConfig* get() { return config_.get(); }

 private:
  base::ScopedEnvironmentVariableOverride property_dir_;
  PrefServiceFactory pref_factory_;
  std::unique_ptr<SystemProperties> system_properties_;
  std::unique_ptr<UsbDockConfig> config_;
};

// An entry as a current crash writer makes it: release version and build
// number set.
DumpInfo CrashEntry(const std::string& dump, const std::string& log = "",
                    const std::vector<std::string>& attachments = {});

// Adds |entry| to the lock file of |dump_dir| under the directory's lock,
// as another crash writer would.
void ListEntry(const base::FilePath& dump_dir, const DumpInfo& entry);

// The entries of |dump_dir|'s lock file on disk.
std::vector<DumpInfo> ListedEntries(const base::FilePath& dump_dir);
// Their dump paths.
std::vector<std::string> ListedDumps(const base::FilePath& dump_dir);

// "period_dumps" of |dump_dir|'s metadata; -1 when it cannot be read.
int CountedUploads(const base::FilePath& dump_dir);

// A stand-in for the device's state-dump program, written into a
// directory: it writes its arguments, one a line, to |args_file|, waits
// while |hold_flag| exists (a slow dump), exits with status 1 while
// |fail_flag| exists, and otherwise writes a small gzip report to its path
// prefix (the last argument) + ".txt.gz".
struct FakeDumpState {
  base::FilePath program;
  base::FilePath args_file;
  base::FilePath fail_flag;
  base::FilePath hold_flag;
};
FakeDumpState WriteFakeDumpState(const base::FilePath& dir);

// Runs |env|'s ready work, socket readiness and directory changes
// included, until |done| holds; gives up (false) after 60 s of real time.
// The mock clock does not move.
bool RunUntil(base::test::TaskEnvironment& env,
              const std::function<bool()>& done);

// The CrashHeader or CrashFile a message carries, as one line:
// "<seq> <type> header" or "<seq> <type> <filename> <offset>+<size>[ last]",
// the type MORE (ASYNC_MORE_PENDING), SUCCESS (ASYNC_SUCCESS) or its name.
std::string DescribeCrashMessage(const dock_proto::DockResponse& message);

}  // namespace ondrel::test

#endif  // IOT_SERVICES_USB_DOCK_CRASH_UPLOAD_TEST_CRASH_TEST_SUPPORT_H_
