// One entry of the dump directory's lock file: a crash dump (or kernel
// crash log, or feedback report) with its log file, attachments and the
// facts its writer recorded. Each entry is one JSON object on one line of
// the lock file.

#ifndef CRASH_LINUX_DUMP_INFO_H_
#define CRASH_LINUX_DUMP_INFO_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/time/time.h"
#include "base/values.h"

namespace ondrel {

// The facts a crash writer records beside the files, each under the
// lock-file key of the same name.
struct MinidumpParams {
  MinidumpParams();
  MinidumpParams(uint64_t uptime, std::string suffix,
                 std::string prev_app_name, std::string cur_app_name,
                 std::string last_app_name, std::string release_version,
                 std::string build_number, std::string reason,
                 std::string ploven_session_id, std::string extra_info,
                 std::string exec_name, std::string signature,
                 std::string crash_product_name);
  MinidumpParams(const MinidumpParams&);
  MinidumpParams& operator=(const MinidumpParams&);
  ~MinidumpParams();

  // Milliseconds of the monotonic clock when the entry was made.
  uint64_t uptime = 0;
  std::string suffix;
  std::string prev_app_name;
  std::string cur_app_name;
  std::string last_app_name;
  std::string release_version;
  std::string build_number;
  // "Feedback request" marks a feedback report.
  std::string reason;
  std::string ploven_session_id;
  // Space-separated key=value tokens in it become upload parameters.
  std::string extra_info;
  // "kernel" marks a kernel crash log.
  std::string exec_name;
  std::string signature;
  std::string crash_product_name;
};

inline constexpr char kFeedbackReason[] = "Feedback request";
inline constexpr char kKernelExecName[] = "kernel";

class DumpInfo {
 public:
  // Parses one lock-file object; |value| may be null. valid() tells
  // whether it was a well-formed entry: exactly the known keys, each of
  // its type, a readable "dump_time" and an unsigned "uptime".
  explicit DumpInfo(const base::Value* value);
  // A valid entry made here.
  DumpInfo(std::string dump, std::string logfile, base::Time dump_time,
           MinidumpParams params,
           std::vector<std::string> attachments = {});
  DumpInfo(const DumpInfo&);
  DumpInfo& operator=(const DumpInfo&);
  DumpInfo(DumpInfo&&);
  DumpInfo& operator=(DumpInfo&&);
  ~DumpInfo();

  // The lock-file object: every key but "name", the optional strings
  // possibly empty, "attachments" always present.
  base::Value::Dict ToValue() const;

  const std::string& dump() const { return dump_; }
  const std::string& logfile() const { return logfile_; }
  const std::vector<std::string>& attachments() const { return attachments_; }
  base::Time dump_time() const { return dump_time_; }
  const MinidumpParams& params() const { return params_; }
  bool valid() const { return valid_; }

 private:
  bool ParseValue(const base::Value* value);

  std::string dump_;
  std::string logfile_;
  std::vector<std::string> attachments_;
  base::Time dump_time_;
  MinidumpParams params_;
  bool valid_ = false;
};

}  // namespace ondrel

#endif  // CRASH_LINUX_DUMP_INFO_H_
