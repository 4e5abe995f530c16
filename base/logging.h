// The process-wide logging facility: LOG, VLOG, PLOG, CHECK and DCHECK.
//
// Each record is one line "[pid:tid:SEVERITY:file.cc(line)] message" (which
// items appear is set by SetLogItems) sent to the destinations chosen by
// InitLogging: the system debug log (syslog here) and standard error. A
// FATAL record ends the process after it is written. Tests capture records
// through SetLogMessageHandler.

#ifndef BASE_LOGGING_H_
#define BASE_LOGGING_H_

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

namespace logging {

using LogSeverity = int;
inline constexpr LogSeverity LOGGING_VERBOSE = -1;
inline constexpr LogSeverity LOGGING_INFO = 0;
inline constexpr LogSeverity LOGGING_WARNING = 1;
inline constexpr LogSeverity LOGGING_ERROR = 2;
inline constexpr LogSeverity LOGGING_FATAL = 3;
inline constexpr LogSeverity LOGGING_NUM_SEVERITIES = 4;
#if defined(NDEBUG)
inline constexpr LogSeverity LOGGING_DFATAL = LOGGING_ERROR;
#define DCHECK_IS_ON() 0
#else
inline constexpr LogSeverity LOGGING_DFATAL = LOGGING_FATAL;
#define DCHECK_IS_ON() 1
#endif

enum LoggingDestination : uint32_t {
  LOG_NONE = 0,
  LOG_TO_SYSTEM_DEBUG_LOG = 1 << 1,
  LOG_TO_STDERR = 1 << 2,
  LOG_TO_ALL = LOG_TO_SYSTEM_DEBUG_LOG | LOG_TO_STDERR,
  LOG_DEFAULT = LOG_TO_SYSTEM_DEBUG_LOG | LOG_TO_STDERR,
};

struct LoggingSettings {
  uint32_t logging_dest = LOG_DEFAULT;
};

// Sets the destinations and reads "v" and "vmodule" from the process command
// line when one has been initialised. May be called again.
bool InitLogging(const LoggingSettings& settings);

// Which items precede each message. Default: process id and thread id on,
// timestamp and tick count off.
void SetLogItems(bool enable_process_id, bool enable_thread_id,
                 bool enable_timestamp, bool enable_tickcount);

void SetMinLogLevel(LogSeverity level);
LogSeverity GetMinLogLevel();

// Verbose logging: the global level ("--v") and per-module patterns
// ("--vmodule=name=2,dir/*=1"): a pattern without a slash matches the file's
// base name without extension, one with a slash the whole path; "*" and "?"
// are wildcards. The first matching pattern wins.
void SetVlogLevel(int level);
void SetVModule(std::string_view vmodule);
int GetVlogLevel(std::string_view file);

// Called for every record before it is written. Returning true swallows it.
// |message_start| is the offset of the message text after the prefix.
using LogMessageHandlerFunction = bool (*)(LogSeverity severity,
                                           const char* file, int line,
                                           size_t message_start,
                                           const std::string& str);
void SetLogMessageHandler(LogMessageHandlerFunction handler);
LogMessageHandlerFunction GetLogMessageHandler();

const char* LogSeverityName(LogSeverity severity);

class LogMessage {
 public:
  LogMessage(const char* file, int line, LogSeverity severity);
  // A failed CHECK: "Check failed: <condition>. ".
  LogMessage(const char* file, int line, const char* condition);
  LogMessage(const LogMessage&) = delete;
  LogMessage& operator=(const LogMessage&) = delete;
  virtual ~LogMessage();

  std::ostream& stream() { return stream_; }
  LogSeverity severity() const { return severity_; }

 protected:
  void Flush();

 private:
  void Init();

  const char* file_;
  int line_;
  LogSeverity severity_;
  std::ostringstream stream_;
  size_t message_start_ = 0;
  bool flushed_ = false;
};

// PLOG: appends ": <strerror> (<errno>)" for the errno at construction.
class ErrnoLogMessage : public LogMessage {
 public:
  ErrnoLogMessage(const char* file, int line, LogSeverity severity, int err);
  ~ErrnoLogMessage() override;

 private:
  int err_;
};

// Turns "stream << ..." into void so it can sit in a conditional.
struct LogMessageVoidify {
  void operator&(std::ostream&) {}
};

std::string SystemErrorCodeToString(int err);

// For CHECK_EQ and friends: "Check failed: a == b (1 vs. 2)".
template <typename T>
void StreamCheckOperand(std::ostream& os, const T& v) {
  if constexpr (requires { os << v; }) {
    os << v;
  } else {
    os << "<unprintable>";
  }
}

template <typename A, typename B>
std::string* MakeCheckOpString(const A& a, const B& b, const char* names) {
  std::ostringstream ss;
  ss << names << " (";
  StreamCheckOperand(ss, a);
  ss << " vs. ";
  StreamCheckOperand(ss, b);
  ss << ")";
  return new std::string(ss.str());
}

class CheckOpMessage : public LogMessage {
 public:
  CheckOpMessage(const char* file, int line, std::string* result);
  ~CheckOpMessage() override;
};

#define DEFINE_CHECK_OP_IMPL(name, op)                                   \
  template <typename A, typename B>                                      \
  std::string* Check##name##Impl(const A& a, const B& b,                 \
                                 const char* names) {                    \
    if (a op b) [[likely]]                                               \
      return nullptr;                                                    \
    return MakeCheckOpString(a, b, names);                               \
  }
DEFINE_CHECK_OP_IMPL(EQ, ==)
DEFINE_CHECK_OP_IMPL(NE, !=)
DEFINE_CHECK_OP_IMPL(LE, <=)
DEFINE_CHECK_OP_IMPL(LT, <)
DEFINE_CHECK_OP_IMPL(GE, >=)
DEFINE_CHECK_OP_IMPL(GT, >)
#undef DEFINE_CHECK_OP_IMPL

}  // namespace logging

#define LOG_SEVERITY_VALUE_INFO ::logging::LOGGING_INFO
#define LOG_SEVERITY_VALUE_WARNING ::logging::LOGGING_WARNING
#define LOG_SEVERITY_VALUE_ERROR ::logging::LOGGING_ERROR
#define LOG_SEVERITY_VALUE_FATAL ::logging::LOGGING_FATAL
#define LOG_SEVERITY_VALUE_DFATAL ::logging::LOGGING_DFATAL

#define LAZY_STREAM(stream, condition) \
  !(condition) ? (void)0 : ::logging::LogMessageVoidify() & (stream)

#define LOG_IS_ON(severity) \
  (LOG_SEVERITY_VALUE_##severity >= ::logging::GetMinLogLevel())
#define VLOG_IS_ON(verbose_level) \
  ((verbose_level) <= ::logging::GetVlogLevel(__FILE__))

#define LOG_STREAM(severity) \
  ::logging::LogMessage(__FILE__, __LINE__, LOG_SEVERITY_VALUE_##severity) \
      .stream()

#define LOG(severity) LAZY_STREAM(LOG_STREAM(severity), LOG_IS_ON(severity))
#define LOG_IF(severity, condition) \
  LAZY_STREAM(LOG_STREAM(severity), LOG_IS_ON(severity) && (condition))
#define VLOG(verbose_level)                                            \
  LAZY_STREAM(::logging::LogMessage(__FILE__, __LINE__, -(verbose_level)) \
                  .stream(),                                           \
              VLOG_IS_ON(verbose_level))
#define VLOG_IF(verbose_level, condition)                              \
  LAZY_STREAM(::logging::LogMessage(__FILE__, __LINE__, -(verbose_level)) \
                  .stream(),                                           \
              VLOG_IS_ON(verbose_level) && (condition))
#define PLOG(severity)                                                  \
  LAZY_STREAM(::logging::ErrnoLogMessage(__FILE__, __LINE__,            \
                                         LOG_SEVERITY_VALUE_##severity, \
                                         errno)                         \
                  .stream(),                                            \
              LOG_IS_ON(severity))
#define PLOG_IF(severity, condition)                                    \
  LAZY_STREAM(::logging::ErrnoLogMessage(__FILE__, __LINE__,            \
                                         LOG_SEVERITY_VALUE_##severity, \
                                         errno)                         \
                  .stream(),                                            \
              LOG_IS_ON(severity) && (condition))
#define DLOG(severity) LOG_IF(severity, DCHECK_IS_ON())
#define DVLOG(verbose_level) VLOG_IF(verbose_level, DCHECK_IS_ON())
#define DPLOG(severity) PLOG_IF(severity, DCHECK_IS_ON())

#define CHECK(condition)                                                 \
  LAZY_STREAM(                                                           \
      ::logging::LogMessage(__FILE__, __LINE__, #condition).stream(),    \
      !(condition))
#define PCHECK(condition)                                                \
  LAZY_STREAM(::logging::ErrnoLogMessage(__FILE__, __LINE__,             \
                                         ::logging::LOGGING_FATAL, errno) \
                      .stream()                                          \
                  << "Check failed: " #condition ". ",                   \
              !(condition))

#define CHECK_OP(name, op, val1, val2)                                   \
  switch (0)                                                             \
  case 0:                                                                \
  default:                                                               \
    if (std::string* _check_result = ::logging::Check##name##Impl(         \
          (val1), (val2), #val1 " " #op " " #val2))                      \
  ::logging::CheckOpMessage(__FILE__, __LINE__, _check_result).stream()

#define CHECK_EQ(a, b) CHECK_OP(EQ, ==, a, b)
#define CHECK_NE(a, b) CHECK_OP(NE, !=, a, b)
#define CHECK_LE(a, b) CHECK_OP(LE, <=, a, b)
#define CHECK_LT(a, b) CHECK_OP(LT, <, a, b)
#define CHECK_GE(a, b) CHECK_OP(GE, >=, a, b)
#define CHECK_GT(a, b) CHECK_OP(GT, >, a, b)

#if DCHECK_IS_ON()
#define DCHECK(condition) CHECK(condition)
#define DPCHECK(condition) PCHECK(condition)
#define DCHECK_EQ(a, b) CHECK_EQ(a, b)
#define DCHECK_NE(a, b) CHECK_NE(a, b)
#define DCHECK_LE(a, b) CHECK_LE(a, b)
#define DCHECK_LT(a, b) CHECK_LT(a, b)
#define DCHECK_GE(a, b) CHECK_GE(a, b)
#define DCHECK_GT(a, b) CHECK_GT(a, b)
#else
#define DCHECK(condition) LAZY_STREAM(LOG_STREAM(FATAL), false && (condition))
#define DPCHECK(condition) DCHECK(condition)
#define DCHECK_EQ(a, b) DCHECK((a) == (b))
#define DCHECK_NE(a, b) DCHECK((a) != (b))
#define DCHECK_LE(a, b) DCHECK((a) <= (b))
#define DCHECK_LT(a, b) DCHECK((a) < (b))
#define DCHECK_GE(a, b) DCHECK((a) >= (b))
#define DCHECK_GT(a, b) DCHECK((a) > (b))
#endif

// Code that must never run: fatal in debug builds, an ERROR record otherwise.
#define NOTREACHED() \
  LOG_IF(DFATAL, true) << "NOTREACHED hit. "

#endif  // BASE_LOGGING_H_
