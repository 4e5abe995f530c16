/*
 * Builds one usage log as a protobuf message. The constructor fills in the identity and a base
 * system profile, events are appended as they come, providers add their own data, and EncodeLog
 * serialises whatever is there. The profile takes one of two routes: RecordProfile completes it
 * for the running process, while LoadSavedProfile replaces it with the one SavedProfileStore kept.
 * CapEvents must run before EncodeLog for its limits to show in the output.
 */
#include "components/metrics/usage_log.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "base/build_time.h"
#include "base/command_line.h"
#include "base/metrics/histogram_functions.h"
#include "base/metrics/histogram_samples.h"
#include "base/system/sys_info.h"
#include "components/metrics/metrics_service_client.h"
#include "components/metrics/provider_fan_out.h"
#include "components/metrics/saved_profile_store.h"
#include "service_base/metrics_hashes.h"

namespace ondrel {
namespace {

constexpr char kAppCpuArchitecture[] = "ARM_64";
constexpr int64_t kBytesPerMegabyte = 1024 * 1024;

// Whole seconds, truncated toward zero; the two infinities stay as they
// are.
int64_t ToSeconds(int64_t microseconds) {
  if (microseconds == std::numeric_limits<int64_t>::max() ||
      microseconds == std::numeric_limits<int64_t>::min()) {
    return microseconds;
  }
  // Integer division drops the fraction on both sides of zero: 1,999,999 gives 1 and -1,500,000
  // gives -1.
  return microseconds / base::kMicrosecondsPerSecond;
}

int64_t BuildTimeSeconds() {
  static const int64_t build_time = base::GetBuildTime().ToTimeT();
  return build_time;
}

// Keeps one bucket's bounds only where a reader cannot restore them: a
// bucket's max is the next one's min, or its min is max - 1.
void CompactBucketBounds(metrics::HistogramEventProto* event) {
  const int count = event->bucket_size();
  // The order matters: each step reads the next bucket's min before that bucket's own step may
  // clear it. Buckets 1-2, 2-3 and 5-9 become min 1, then max 3, then 5-9 in full. A reader takes
  // the second min as 3 - 1 = 2, which is also the first max. At most one bound goes from each
  // bucket.
  for (int i = 0; i < count; ++i) {
    metrics::HistogramEventProto::Bucket* bucket = event->mutable_bucket(i);
    if (i + 1 < count && bucket->max() == event->bucket(i + 1).min()) {
      bucket->clear_max();
    } else if (bucket->max() == bucket->min() + 1) {
      bucket->clear_min();
    }
  }
}

}  // namespace

UsageLog::UsageLog(const std::string& client_id, int session_id, LogKind kind,
                   MetricsServiceClient* client)
    : kind_(kind), client_(client), created_at_(base::TimeTicks::Now()) {
  proto_.set_client_id(HashMetricName(client_id));
  proto_.set_session_id(session_id);
  const int32_t product = client_->ProductCode();
  // On a new message product() returns the field's default, so the field is written only when the
  // client's code differs from it.
  if (product != proto_.product()) proto_.set_product(product);
  metrics::SystemProfileProto* profile = proto_.mutable_system_profile();
  profile->set_client_id_text(client_id);
  // Filled at once, so the log has a usable profile before RecordProfile or LoadSavedProfile is
  // called.
  RecordBaseProfile(client_, profile);
}

UsageLog::~UsageLog() = default;

// static
void UsageLog::RegisterPrefs(PrefRegistry* registry) {
  SavedProfileStore::RegisterPrefs(registry);
}

// static
void UsageLog::RecordBaseProfile(MetricsServiceClient* client,
                                 metrics::SystemProfileProto* profile) {
  profile->set_build_time(BuildTimeSeconds());
  profile->set_product_version(client->VersionText());
  profile->set_channel(client->Channel());
  if (client->IsExtendedStable()) profile->set_flag_36(true);
  profile->set_locale_name(client->Locale());

  metrics::SystemProfileProto::Hardware* hardware = profile->mutable_hardware();
  hardware->set_cpu_arch(base::SysInfo::OperatingSystemArchitecture());
  hardware->set_app_cpu_arch(kAppCpuArchitecture);
  hardware->set_ram_mb(base::SysInfo::AmountOfPhysicalMemory() /
                       kBytesPerMegabyte);
  // The device's own provider names the hardware when the log closes.
  hardware->set_hardware_kind("");

  metrics::SystemProfileProto::OS* os = profile->mutable_os();
  os->set_name(base::SysInfo::OperatingSystemName());
  const std::string release = base::SysInfo::OperatingSystemVersion();
  os->set_version(release);
  os->set_kernel_release(release);

  std::string brand;
  if (client->BrandText(&brand)) profile->set_text_12(brand);

  // Switch names only, each once, in byte order (the map's order).
  for (const auto& [name, value] :
       base::CommandLine::ForCurrentProcessOrEmpty().GetSwitches()) {
    profile->add_switch_hashes(HashToUint32(name));
  }
}

// static
metrics::HistogramEventProto UsageLog::HistogramDelta(
    const std::string& name, const base::HistogramSamples& snapshot) {
  metrics::HistogramEventProto event;
  event.set_name_digest(HashMetricName(name));
  if (snapshot.sum() != 0) event.set_sum(snapshot.sum());
  for (std::unique_ptr<base::SampleCountIterator> it = snapshot.Iterator();
       !it->Done(); it->Next()) {
    base::HistogramBase::Sample min = 0;
    // The upper bound is exclusive and 64 bits wide, so it can lie one past the largest 32-bit
    // sample.
    int64_t max = 0;
    base::HistogramBase::Count count = 0;
    it->Get(&min, &max, &count);
    metrics::HistogramEventProto::Bucket* bucket = event.add_bucket();
    bucket->set_min(min);
    bucket->set_max(max);
    // An absent count reads as 1, so the commonest small bucket costs no count field;
    // AddHistogramEvent relies on the same default.
    if (count != 1) bucket->set_count(count);
  }
  // Needs the complete list, since whether a bucket keeps its max depends on the bucket after it.
  CompactBucketBounds(&event);
  return event;
}

void UsageLog::AddHistogramEvent(metrics::HistogramEventProto event) {
  // The buckets' counts (1 where absent), saturated as TotalCount does.
  int64_t total_count = 0;
  for (const metrics::HistogramEventProto::Bucket& bucket : event.bucket())
    total_count += bucket.count();
  // A negative sum becomes 0 and anything above 2,147,483,647 becomes that number. Only this
  // event's total is limited; the running samples_count_ below can wrap to a negative value.
  total_count =
      std::clamp<int64_t>(total_count, 0, std::numeric_limits<int32_t>::max());
  // Wraps like the histogram counters rather than overflowing.
  samples_count_ = static_cast<int32_t>(static_cast<uint32_t>(samples_count_) +
                                        static_cast<uint32_t>(total_count));
  *proto_.add_histogram_event() = std::move(event);
}

void UsageLog::AddUserAction(const std::string& name, base::TimeTicks time) {
  metrics::UserActionEventProto* action = proto_.add_user_action_event();
  action->set_name_digest(HashMetricName(name));
  // Counted in whole seconds from the TimeTicks origin, not from a calendar date, so actions
  // within the same second share a time and only their position in the list orders them.
  action->set_action_time(
      ToSeconds((time - base::TimeTicks()).InMicroseconds()));
  base::UmaHistogramBoolean("KPX.UserActionsCount", true);
}

void UsageLog::RecordSessionData(ProviderFanOut* providers,
                                 base::TimeDelta incremental_uptime,
                                 base::TimeDelta total_uptime) {
  const int64_t incremental = ToSeconds(incremental_uptime.InMicroseconds());
  const int64_t total = ToSeconds(total_uptime.InMicroseconds());
  // Tested after truncation: an uptime of 900 ms becomes 0 and leaves the field unset, as a true
  // zero does.
  if (incremental != 0) {
    proto_.mutable_system_profile()
        ->mutable_stability()
        ->set_uptime_since_last_log(incremental);
  }
  if (total != 0) {
    proto_.mutable_system_profile()->mutable_stability()->set_process_uptime(
        total);
  }
  // Providers come after the uptimes, so they see them in the message and have the last word on
  // any field they also write.
  providers->AddCurrentSessionData(&proto_);
}

void UsageLog::RecordStabilityData(ProviderFanOut* providers) {
  providers->AddPreviousSessionData(&proto_);
}

const metrics::SystemProfileProto& UsageLog::RecordProfile(
    ProviderFanOut* providers) {
  metrics::SystemProfileProto* profile = proto_.mutable_system_profile();
  // A profile that was already recorded or loaded is started again from the base, or repeated
  // fields such as the switch hashes would be doubled. Clear also drops uptimes written earlier,
  // so RecordSessionData belongs after this method.
  if (has_profile_) {
    profile->Clear();
    RecordBaseProfile(client_, profile);
  }
  has_profile_ = true;
  // Policy management wins over the default state. With neither, or with a DefaultStateKind other
  // than 1 and 2, enum_22 stays unset.
  if (client_->IsPolicyManaged()) {
    profile->set_enum_22(metrics::SystemProfileProto::ENUM_22_2);
  } else if (client_->DefaultStateKind() == 1) {
    profile->set_enum_22(metrics::SystemProfileProto::ENUM_22_0);
  } else if (client_->DefaultStateKind() == 2) {
    profile->set_enum_22(metrics::SystemProfileProto::ENUM_22_1);
  }
  // Passes the creation time, not the present one, so a repeated call gives the providers the same
  // moment; TrialListProvider keeps it to choose its registry groups.
  providers->FillSystemProfileAt(created_at_, profile);
  // The reference points into this log: later changes to the profile show through it, and it ends
  // with the log.
  return *profile;
}

bool UsageLog::LoadSavedProfile(PrefService* local_state,
                                std::string* version) {
  // Set even when the load fails, so that a later RecordProfile clears whatever the attempt left
  // behind.
  has_profile_ = true;
  version->clear();
  // A successful load replaces the whole profile, including the base the constructor wrote, so
  // |version| is the saved profile's and may differ from the running one. If nothing is saved or
  // the hash does not match, the base profile stays.
  if (!SavedProfileStore(local_state)
           .LoadProfile(proto_.mutable_system_profile())) {
    return false;
  }
  *version = proto_.system_profile().product_version();
  return true;
}

void UsageLog::CapEvents() {
  auto* actions = proto_.mutable_user_action_event();
  // Keeps the earliest events and drops the rest. The size is reported before the cut: with three
  // events over the limit, the histogram gets the limit plus 3, the loop records those three by
  // type, and DeleteSubrange removes them.
  if (actions->size() > kMaxEventsPerLog) {
    base::UmaHistogramCounts100000("KPX.TruncatedEvents.UserAction",
                                   actions->size());
    for (int i = kMaxEventsPerLog; i < actions->size(); ++i) {
      base::UmaHistogramSparse(
          "KPX.TruncatedEvents.UserAction.Type",
          static_cast<int>(actions->Get(i).name_digest() & 0x7fffffff));
    }
    actions->DeleteSubrange(kMaxEventsPerLog,
                            actions->size() - kMaxEventsPerLog);
  }
  // The same limit, applied separately, so a log may hold kMaxEventsPerLog of each kind. These
  // events get no breakdown by type.
  auto* quadrel = proto_.mutable_quadrel_event();
  if (quadrel->size() > kMaxEventsPerLog) {
    base::UmaHistogramCounts100000("KPX.TruncatedEvents.Quadrel",
                                   quadrel->size());
    quadrel->DeleteSubrange(kMaxEventsPerLog,
                            quadrel->size() - kMaxEventsPerLog);
  }
}

// Leaves the log unchanged, so it can be encoded again after more is added; earlier contents of
// |encoded| are dropped.
void UsageLog::EncodeLog(std::string* encoded) const {
  encoded->clear();
  proto_.SerializeToString(encoded);
}

}  // namespace ondrel
