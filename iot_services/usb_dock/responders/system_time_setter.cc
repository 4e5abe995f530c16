/*
 * Carries out a date-and-time request in two independent halves, the clock and then the zone, and
 * sends one reply covering both. The clock goes through the delegate. A zone change compares the
 * current link with the wanted id, checks that the id names a zone file, builds a new link under a
 * temporary name and moves it over the live one. Only then is the delegate told to reload the
 * zone. The paths and the delegate can be supplied by the caller, which keeps tests off the real
 * system.
 */
#include "iot_services/usb_dock/responders/system_time_setter.h"

#include <time.h>

#include <utility>
#include <vector>

#include "base/check.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/logging.h"
#include "base/strings/log_escape.h"
#include "iot_services/usb_dock/link/dock_response_builder.h"
#include "iot_services/usb_dock/link/message_router.h"

namespace ondrel {
namespace {

constexpr RequestType kSetDateTimeType = 4;
constexpr char kDefaultZone[] = "America/New_York";
// Zone ids are at most this many components deep.
constexpr size_t kMaxZoneComponents = 6;
constexpr char kClockFailed[] = "Unable to set the system time.";
constexpr char kZoneFailed[] = "Unable to set system timezone";

class SystemDelegate : public SystemTimeSetter::Delegate {
 public:
  // On Linux this needs the CAP_SYS_TIME capability; without it the call returns -1 with errno
  // set, which the handler logs.
  int SetTimeOfDay(const timeval* tv, const struct timezone* tz) override {
    return settimeofday(tv, tz);
  }
  void ResetTimezone() override { tzset(); }
};

// Whether |zone_id| names a zone file below |zoneinfo_dir| and nothing
// else: never an absolute path, a parent reference or a directory.
bool IsZoneFile(const base::FilePath& zoneinfo_dir, const std::string& zone_id,
                const base::FilePath& file) {
  // File calls stop at the first zero byte, so "UTC\0x" would be looked up as "UTC" while the
  // string compared and logged is a different one.
  if (zone_id.find('\0') != std::string::npos) return false;
  const base::FilePath relative(zone_id);
  // IsParent below compares path components without resolving them, so "../x" would still seem to
  // lie under the zone directory unless it is refused here.
  if (relative.IsAbsolute() || relative.ReferencesParent()) return false;
  // Existing is not enough: "America" exists in the database but is a directory, and a link to it
  // would give no zone.
  return zoneinfo_dir.IsParent(file) && base::PathExists(file) &&
         !base::DirectoryExists(file);
}

}  // namespace

SystemTimeSetter::SystemTimeSetter(MessageRouter* router)
    : SystemTimeSetter(router, base::FilePath(kLocaltimePath),
                       base::FilePath(kLocaltimeTempPath),
                       base::FilePath(kZoneinfoDir),
                       std::make_unique<SystemDelegate>()) {}

SystemTimeSetter::SystemTimeSetter(MessageRouter* router,
                                   base::FilePath localtime,
                                   base::FilePath localtime_temp,
                                   base::FilePath zoneinfo_dir,
                                   std::unique_ptr<Delegate> delegate)
    : router_(router),
      localtime_path_(std::move(localtime)),
      localtime_temp_path_(std::move(localtime_temp)),
      zoneinfo_dir_(std::move(zoneinfo_dir)),
      delegate_(std::move(delegate)) {
  CHECK(router_);
  CHECK(router_->task_runner()->RunsTasksInCurrentSequence());
  router_->AddRequestCallback(
      base::BindRepeating(&SystemTimeSetter::HandleSetDateTime,
                          weak_factory_.GetWeakPtr()),
      kSetDateTimeType);
}

SystemTimeSetter::~SystemTimeSetter() = default;

void SystemTimeSetter::HandleSetDateTime(dock_proto::DockRequest request) {
  const dock_proto::SetDateTime& date_time = request.set_timestamp();
  timeval tv = {};
  tv.tv_sec = static_cast<time_t>(date_time.target_time().seconds());
  // Nanoseconds become whole microseconds and the remainder is dropped: 999,999,999 gives 999,999,
  // the largest value a timeval takes.
  tv.tv_usec = date_time.target_time().nanos() / 1000;

  std::string status;
  const bool clock_set = delegate_->SetTimeOfDay(&tv, nullptr) == 0;
  // PLOG adds the text for errno, so no other call that could change errno should come between
  // SetTimeOfDay and this log. A failed clock does not end the request; the zone is still tried.
  if (!clock_set) {
    PLOG(ERROR) << "Unable to set the system time. tv={" << tv.tv_sec << ", "
                << tv.tv_usec << "}";
    status = kClockFailed;
  }
  // Starts true so that a request without a zone leaves the link alone and succeeds on the clock
  // alone.
  bool zone_set = true;
  if (!date_time.timezone().empty()) {
    zone_set = SetTimezoneID(date_time.timezone());
    if (!zone_set) {
      // When both halves fail the status reads "Unable to set the system time. Unable to set
      // system timezone".
      if (!status.empty()) status += " ";
      status += kZoneFailed;
    }
  }
  router_->SendResponse(
      clock_set && zone_set
          ? CreateDockResponse(request, dock_proto::REQUEST_SUCCESS)
          : CreateDockResponseWithStatus(request, dock_proto::REQUEST_FAILED,
                                         status),
      base::DoNothing());
}

bool SystemTimeSetter::SetTimezoneID(const std::string& zone_id) {
  // Read before the link is replaced, as the old zone is needed both for the comparison and for
  // the log line at the end.
  const std::optional<std::string> current = ReadCurrentZone();
  // Without a readable link the device runs on UTC, whatever zone the
  // request names, so the link is written even for the default zone.
  if (current && *current == zone_id) return true;

  const base::FilePath new_file = zoneinfo_dir_.Append(zone_id);
  if (!IsZoneFile(zoneinfo_dir_, zone_id, new_file)) {
    LOG(ERROR) << "SetTimezoneID: Cannot find timezone file "
               << base::EscapeForLog(new_file.value());
    return false;
  }
  // A temporary link left by an earlier failed move would make the creation below fail, since a
  // symlink cannot be made over an existing name. The result is ignored because a name that could
  // not be removed shows up there as an error.
  base::DeleteFile(localtime_temp_path_);
  if (!base::CreateSymbolicLink(new_file, localtime_temp_path_)) {
    LOG(ERROR) << "SetTimezoneID: Unable to create symlink "
               << localtime_temp_path_ << " to "
               << base::EscapeForLog(new_file.value());
    return false;
  }
  // The move is a rename, so readers find either the old link or the new one, never a missing one.
  // Both paths must be on the same file system. If it fails, the old zone stays in force.
  if (!base::ReplaceFile(localtime_temp_path_, localtime_path_, nullptr)) {
    LOG(ERROR) << "SetTimezoneID: Unable to move symlink "
               << localtime_temp_path_ << " to " << localtime_path_;
    return false;
  }
  // Must follow the move: an earlier reset would load the old zone again.
  delegate_->ResetTimezone();
  // The old zone is what an earlier request set.
  LOG(INFO) << "System timezone changed: old="
            << base::EscapeForLog(current.value_or(kDefaultZone))
            << ", new=" << base::EscapeForLog(zone_id);
  return true;
}

std::optional<std::string> SystemTimeSetter::ReadCurrentZone() const {
  base::FilePath target;
  if (!base::ReadSymbolicLink(localtime_path_, &target)) return std::nullopt;
  base::FilePath relative;
  // A target of /usr/share/zoneinfo/America/New_York gives "America/New_York". A target elsewhere
  // gives "", which matches no zone a request names, so the link gets rewritten.
  if (!zoneinfo_dir_.AppendRelativePath(target, &relative)) return "";
  // "America/Argentina/Buenos_Aires" has three components and passes; a path of seven is treated
  // as no zone.
  if (relative.ReferencesParent() ||
      relative.GetComponents().size() > kMaxZoneComponents) {
    return "";
  }
  return relative.value();
}

}  // namespace ondrel
