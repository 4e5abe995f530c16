/*
 * Turns one JSON object of the lock file into a DumpInfo and back. The parsing constructor hands
 * the object to ParseValue, which reads the four required texts first, then the optional members,
 * and finally compares the number of members it knew with the size of the object; the result
 * becomes valid_. ToValue writes with the same key constants and the same table of text members,
 * so both directions stay in step. Test valid() before using a parsed entry: a failed parse leaves
 * the fields read up to that point filled in.
 */
#include "crash/linux/dump_info.h"

#include <stdio.h>

#include <utility>

#include "base/logging.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"

namespace ondrel {
namespace {

// These keys are the stored format: after a change to one of them, ParseValue rejects the entries
// already waiting in a lock file.
constexpr char kDumpTimeKey[] = "dump_time";
constexpr char kDumpKey[] = "dump";
constexpr char kUptimeKey[] = "uptime";
constexpr char kLogfileKey[] = "logfile";
constexpr char kAttachmentsKey[] = "attachments";
// Accepted when read, but its text is not kept, so an entry that is read and written back loses
// it.
constexpr char kNameKey[] = "name";
// Serves both StringPrintf and sscanf. In printing, the numbers pad with zeros; in scanning they
// are maximum widths, so "2024-3-1 1:2:3" is read too and is written back as "2024-03-01
// 01:02:03".
constexpr char kDumpTimeFormat[] = "%04d-%02d-%02d %02d:%02d:%02d";

// The twelve text members of MinidumpParams, in their order.
struct TextParam {
  const char* key;
  std::string MinidumpParams::*member;
};
// ParseValue and ToValue both walk this table, so a text added here is read and written at once. A
// reader whose table lacks the key rejects each entry that carries it, even with an empty text.
constexpr TextParam kTextParams[] = {
    {"suffix", &MinidumpParams::suffix},
    {"prev_app_name", &MinidumpParams::prev_app_name},
    {"cur_app_name", &MinidumpParams::cur_app_name},
    {"last_app_name", &MinidumpParams::last_app_name},
    {"release_version", &MinidumpParams::release_version},
    {"build_number", &MinidumpParams::build_number},
    {"reason", &MinidumpParams::reason},
    {"ploven_session_id", &MinidumpParams::ploven_session_id},
    {"extra_info", &MinidumpParams::extra_info},
    {"exec_name", &MinidumpParams::exec_name},
    {"signature", &MinidumpParams::signature},
    {"crash_product_name", &MinidumpParams::crash_product_name},
};

// The text names no time zone and is taken as local time, matching ToValue; read under another
// zone, the same entry gives another instant. Scanning stops after the sixth number, so whatever
// follows the seconds is ignored.
bool ParseDumpTime(const std::string& text, base::Time* time) {
  base::Time::Exploded exploded;
  if (sscanf(text.c_str(), kDumpTimeFormat, &exploded.year, &exploded.month,
             &exploded.day_of_month, &exploded.hour, &exploded.minute,
             &exploded.second) != 6) {
    return false;
  }
  // Six numbers need not make a date: month 13 passes the scan and is turned down here.
  return base::Time::FromLocalExploded(exploded, time);
}

// An unsigned number in decimal, "0x" hexadecimal or leading-"0" octal,
// the whole text and nothing else: no sign, no white space, in range.
bool ParseUptime(const std::string& text, uint64_t* uptime) {
  if (text.empty()) return false;
  int base = 10;
  std::string_view digits = text;
  // The size test keeps a bare "0x" out of this branch; it falls to the octal one, where "x" is no
  // digit, and fails. A lone "0" matches neither prefix and is read as decimal.
  if (digits.size() > 2 && digits[0] == '0' &&
      (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  } else if (digits.size() > 1 && digits[0] == '0') {
    base = 8;
    digits.remove_prefix(1);
  }
  uint64_t value = 0;
  for (char c : digits) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else {
      return false;
    }
    // Catches 8 and 9 in octal: "08" fails here, while "017" gives 1 * 8 + 7 = 15.
    if (digit >= base) return false;
    // Tests before multiplying, since unsigned arithmetic would wrap silently. After
    // 1844674407370955161, a last digit 5 gives a limit of that same value and passes as
    // UINT64_MAX; a 6 lowers the limit by one and fails.
    if (value > (UINT64_MAX - digit) / base) return false;
    value = value * base + digit;
  }
  *uptime = value;
  return true;
}

}  // namespace

MinidumpParams::MinidumpParams() = default;

// The twelve texts are told apart by position alone, so two swapped arguments still compile and
// end up under each other's keys.
MinidumpParams::MinidumpParams(
    uint64_t uptime, std::string suffix, std::string prev_app_name,
    std::string cur_app_name, std::string last_app_name,
    std::string release_version, std::string build_number, std::string reason,
    std::string ploven_session_id, std::string extra_info,
    std::string exec_name, std::string signature,
    std::string crash_product_name)
    : uptime(uptime),
      suffix(std::move(suffix)),
      prev_app_name(std::move(prev_app_name)),
      cur_app_name(std::move(cur_app_name)),
      last_app_name(std::move(last_app_name)),
      release_version(std::move(release_version)),
      build_number(std::move(build_number)),
      reason(std::move(reason)),
      ploven_session_id(std::move(ploven_session_id)),
      extra_info(std::move(extra_info)),
      exec_name(std::move(exec_name)),
      signature(std::move(signature)),
      crash_product_name(std::move(crash_product_name)) {}

// Declaring the copy operations leaves the struct without move operations, so std::move on a
// MinidumpParams copies its texts.
MinidumpParams::MinidumpParams(const MinidumpParams&) = default;
MinidumpParams& MinidumpParams::operator=(const MinidumpParams&) = default;
MinidumpParams::~MinidumpParams() = default;

// ParseValue fills the other members while valid_ is being initialised. That works because valid_
// is declared last, so they are already constructed; declared earlier, it would have them
// constructed after the parse.
DumpInfo::DumpInfo(const base::Value* value) : valid_(ParseValue(value)) {}

// Nothing is checked here: the entry is valid whatever the texts hold, an empty dump path
// included.
DumpInfo::DumpInfo(std::string dump, std::string logfile,
                   base::Time dump_time, MinidumpParams params,
                   std::vector<std::string> attachments)
    : dump_(std::move(dump)),
      logfile_(std::move(logfile)),
      attachments_(std::move(attachments)),
      dump_time_(dump_time),
      params_(std::move(params)),
      valid_(true) {}

DumpInfo::DumpInfo(const DumpInfo&) = default;
DumpInfo& DumpInfo::operator=(const DumpInfo&) = default;
// The strings and the attachment list change hands, but params_ is copied and valid_ stays true in
// a source that was valid.
DumpInfo::DumpInfo(DumpInfo&&) = default;
DumpInfo& DumpInfo::operator=(DumpInfo&&) = default;
DumpInfo::~DumpInfo() = default;

// Expects newly constructed members, since attachments are appended to the list and not put in
// place of an old one.
bool DumpInfo::ParseValue(const base::Value* value) {
  if (!value || !value->is_dict()) return false;
  const base::Value::Dict& dict = value->GetDict();

  const std::string* dump_time = dict.FindString(kDumpTimeKey);
  // A missing, non-text or unreadable time is the one failure that is logged; the checks after it
  // return silently.
  if (!dump_time || !ParseDumpTime(*dump_time, &dump_time_)) {
    LOG(INFO) << "Failed to convert dump time invalid";
    return false;
  }
  const std::string* dump = dict.FindString(kDumpKey);
  if (!dump) return false;
  dump_ = *dump;
  const std::string* uptime = dict.FindString(kUptimeKey);
  if (!uptime || !ParseUptime(*uptime, &params_.uptime)) return false;
  const std::string* logfile = dict.FindString(kLogfileKey);
  if (!logfile) return false;
  logfile_ = *logfile;

  // Every member must be one of the known keys with its type.
  size_t recognised = 4;
  if (const base::Value::List* list = dict.FindList(kAttachmentsKey)) {
    for (const base::Value& attachment : *list) {
      if (!attachment.is_string()) return false;
      attachments_.push_back(attachment.GetString());
    }
    ++recognised;
  }
  // Counted so that the comparison at the end accepts it; the text itself is dropped.
  if (dict.FindString(kNameKey)) ++recognised;
  for (const TextParam& param : kTextParams) {
    if (const std::string* text = dict.FindString(param.key)) {
      params_.*param.member = *text;
      ++recognised;
    }
  }
  // The Find calls return null for a wrong type as for a missing key, so neither is counted. The
  // required keys plus "reason":5 give 4 recognised against a size of 5, and the entry is invalid;
  // an unknown key fails the same way.
  return recognised == dict.size();
}

base::Value::Dict DumpInfo::ToValue() const {
  base::Time::Exploded exploded;
  // The format has no place for milliseconds, so reading the entry back gives the whole second.
  dump_time_.LocalExplode(&exploded);
  base::Value::Dict dict;
  dict.Set(kDumpTimeKey,
           base::StringPrintf(kDumpTimeFormat, exploded.year, exploded.month,
                              exploded.day_of_month, exploded.hour,
                              exploded.minute, exploded.second));
  dict.Set(kDumpKey, dump_);
  // Written as text because ParseValue accepts nothing else, and because a number in base::Value
  // is an int or a double, neither of which holds every uint64_t exactly.
  dict.Set(kUptimeKey, base::NumberToString(params_.uptime));
  dict.Set(kLogfileKey, logfile_);
  base::Value::List attachments;
  for (const std::string& attachment : attachments_) attachments.Append(attachment);
  dict.Set(kAttachmentsKey, std::move(attachments));
  for (const TextParam& param : kTextParams) {
    dict.Set(param.key, params_.*param.member);
  }
  return dict;
}

}  // namespace ondrel
