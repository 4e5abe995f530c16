/*
 * Builds log records and writes them out, and holds the process-wide settings that decide which
 * are made and where they go. A LogMessage is a short-lived object: its constructor puts the
 * prefix into a stream, the caller adds text, and its destructor flushes the finished line. Flush
 * offers the line to the handler first and then writes it to the destinations. Simple settings are
 * atomics read without a lock, while the vmodule patterns and the writes share one mutex.
 */
#include "base/logging.h"

#include <fnmatch.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "base/command_line.h"
#include "base/strings/string_number_conversions.h"

namespace logging {
namespace {

struct VModulePattern {
  std::string pattern;
  bool match_full_path;
  int level;
};

struct State {
  std::mutex mutex;  // Guards vmodule and serialises writes.
  std::vector<VModulePattern> vmodule;
};

// Allocated on first use and never freed, so code that logs from static destructors at exit still
// finds a live mutex.
State& GetState() {
  static State* state = new State();
  return *state;
}

constexpr char kVSwitch[] = "v";
constexpr char kVModuleSwitch[] = "vmodule";

std::atomic<uint32_t> g_destinations{LOG_TO_STDERR};
std::atomic<int> g_min_log_level{LOGGING_INFO};
std::atomic<int> g_vlog_level{0};
// Lets GetVlogLevel skip the mutex while there are no patterns.
std::atomic<bool> g_has_vmodule{false};
std::atomic<bool> g_log_process_id{true};
std::atomic<bool> g_log_thread_id{true};
std::atomic<bool> g_log_timestamp{false};
std::atomic<bool> g_log_tickcount{false};
std::atomic<LogMessageHandlerFunction> g_handler{nullptr};

const char* const kSeverityNames[LOGGING_NUM_SEVERITIES] = {
    "INFO", "WARNING", "ERROR", "FATAL"};

std::string_view BaseName(std::string_view path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "dir/foo_bar-inl.cc" -> "foo_bar": the module name matched by --vmodule.
std::string ModuleName(std::string_view file) {
  std::string_view module = BaseName(file);
  size_t dot = module.find('.');
  // Cuts at the first dot, so "foo.test.cc" gives "foo".
  if (dot != std::string_view::npos) module = module.substr(0, dot);
  constexpr std::string_view kInl = "-inl";
  if (module.size() > kInl.size() &&
      module.substr(module.size() - kInl.size()) == kInl) {
    module.remove_suffix(kInl.size());
  }
  return std::string(module);
}

int SyslogPriority(LogSeverity severity) {
  switch (severity) {
    case LOGGING_INFO:
      return LOG_INFO;
    case LOGGING_WARNING:
      return LOG_WARNING;
    case LOGGING_ERROR:
      return LOG_ERR;
    case LOGGING_FATAL:
      return LOG_CRIT;
    // Verbose records have negative severities and end up here.
    default:
      return LOG_DEBUG;
  }
}

}  // namespace

bool InitLogging(const LoggingSettings& settings) {
  // Stored first, so that the warning below about a bad "v" value already goes to the chosen
  // destinations.
  g_destinations = settings.logging_dest;
  const base::CommandLine& command_line =
      base::CommandLine::ForCurrentProcessOrEmpty();
  // Only "--v=N" sets a level: programs use a bare "-v" as their own flag.
  std::string value = command_line.GetSwitchValueASCII(kVSwitch);
  if (!value.empty()) {
    int level = 0;
    if (base::StringToInt(value, &level)) {
      SetVlogLevel(level);
    } else {
      LOG(WARNING) << "Could not parse v switch \"" << value << "\"";
    }
  }
  if (command_line.HasSwitch(kVModuleSwitch))
    SetVModule(command_line.GetSwitchValueASCII(kVModuleSwitch));
  return true;
}

void SetLogItems(bool enable_process_id, bool enable_thread_id,
                 bool enable_timestamp, bool enable_tickcount) {
  g_log_process_id = enable_process_id;
  g_log_thread_id = enable_thread_id;
  g_log_timestamp = enable_timestamp;
  g_log_tickcount = enable_tickcount;
}

void SetMinLogLevel(LogSeverity level) {
  // Capped so that LOG(FATAL), which compares its severity with this level, stays enabled: 7 is
  // stored as 3.
  g_min_log_level = level < LOGGING_FATAL ? level : LOGGING_FATAL;
}

LogSeverity GetMinLogLevel() { return g_min_log_level; }

void SetVlogLevel(int level) { g_vlog_level = level; }

// Replaces the whole pattern list. Items without a pattern, an '=' or a fully numeric level are
// skipped silently, so "foo=2,bar=x,=3" keeps only foo at level 2, and an empty string clears the
// list.
void SetVModule(std::string_view vmodule) {
  std::vector<VModulePattern> patterns;
  size_t start = 0;
  while (start <= vmodule.size()) {
    size_t comma = vmodule.find(',', start);
    std::string_view item = vmodule.substr(
        start, comma == std::string_view::npos ? std::string_view::npos
                                               : comma - start);
    // The last '=' separates the level, so a pattern may contain one itself: "a=b=2" is pattern
    // "a=b" at level 2.
    size_t eq = item.rfind('=');
    if (eq != std::string_view::npos && eq > 0) {
      // Copied because strtol needs a terminated string, which a string_view doesn't promise.
      std::string value(item.substr(eq + 1));
      char* end = nullptr;
      long level = std::strtol(value.c_str(), &end, 10);
      if (!value.empty() && end && *end == '\0') {
        std::string pattern(item.substr(0, eq));
        bool full = pattern.find('/') != std::string::npos;
        patterns.push_back({pattern, full, static_cast<int>(level)});
      }
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  State& state = GetState();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.vmodule = std::move(patterns);
  // Set while the mutex is held, so that concurrent calls can't leave the flag and the list out of
  // step.
  g_has_vmodule = !state.vmodule.empty();
}

int GetVlogLevel(std::string_view file) {
  if (g_has_vmodule) {
    State& state = GetState();
    std::lock_guard<std::mutex> lock(state.mutex);
    std::string module = ModuleName(file);
    std::string path(file);
    for (const VModulePattern& p : state.vmodule) {
      const std::string& subject = p.match_full_path ? path : module;
      if (fnmatch(p.pattern.c_str(), subject.c_str(), 0) == 0) return p.level;
    }
  }
  return g_vlog_level;
}

void SetLogMessageHandler(LogMessageHandlerFunction handler) {
  g_handler = handler;
}

LogMessageHandlerFunction GetLogMessageHandler() { return g_handler; }

const char* LogSeverityName(LogSeverity severity) {
  if (severity >= 0 && severity < LOGGING_NUM_SEVERITIES)
    return kSeverityNames[severity];
  return "UNKNOWN";
}

std::string SystemErrorCodeToString(int err) {
  char buffer[256];
  // This is the GNU form of strerror_r: the text is at the returned pointer, which need not be the
  // buffer.
  const char* text = strerror_r(err, buffer, sizeof(buffer));
  return std::string(text) + " (" + std::to_string(err) + ")";
}

LogMessage::LogMessage(const char* file, int line, LogSeverity severity)
    : file_(file), line_(line), severity_(severity) {
  Init();
}

LogMessage::LogMessage(const char* file, int line, const char* condition)
    : file_(file), line_(line), severity_(LOGGING_FATAL) {
  Init();
  stream_ << "Check failed: " << condition << ". ";
}

LogMessage::~LogMessage() { Flush(); }

void LogMessage::Init() {
  stream_ << '[';
  if (g_log_process_id) stream_ << getpid() << ':';
  if (g_log_thread_id) stream_ << syscall(SYS_gettid) << ':';
  if (g_log_timestamp) {
    timeval tv;
    gettimeofday(&tv, nullptr);
    tm local;
    localtime_r(&tv.tv_sec, &local);
    char buf[32];
    std::snprintf(buf, sizeof(buf), "%02d%02d/%02d%02d%02d.%06ld:",
                  local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, static_cast<long>(tv.tv_usec));
    stream_ << buf;
  }
  if (g_log_tickcount) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Microseconds on the monotonic clock: 12 s and 345678 ns print as 12000345.
    stream_ << ts.tv_sec * 1000000LL + ts.tv_nsec / 1000 << ':';
  }
  if (severity_ >= 0)
    stream_ << LogSeverityName(severity_);
  else
    stream_ << "VERBOSE" << -severity_;
  stream_ << ':' << BaseName(file_) << '(' << line_ << ")] ";
  // Everything streamed so far is prefix, so its length is where the message starts: 15 for
  // "[INFO:a.cc(7)] ".
  message_start_ = stream_.str().size();
}

void LogMessage::Flush() {
  // A derived destructor may flush before the base destructor does; the second call must not write
  // the record again.
  if (flushed_) return;
  flushed_ = true;
  stream_ << '\n';
  std::string str = stream_.str();

  LogMessageHandlerFunction handler = g_handler;
  // Called before the mutex is taken, so a handler can call SetVModule or GetVlogLevel without
  // deadlock. The string it gets already ends in the newline.
  if (handler && handler(severity_, file_, line_, message_start_, str)) {
    // Swallowing a FATAL record only suppresses the output; the process still ends.
    if (severity_ == LOGGING_FATAL) std::abort();
    return;
  }

  uint32_t dest = g_destinations;
  {
    std::lock_guard<std::mutex> lock(GetState().mutex);
    if (dest & LOG_TO_SYSTEM_DEBUG_LOG) {
      syslog(SyslogPriority(severity_), "%s", str.c_str());
    }
    // FATAL records reach standard error even when the destinations are LOG_NONE.
    if (dest & LOG_TO_STDERR || severity_ == LOGGING_FATAL) {
      fwrite(str.data(), 1, str.size(), stderr);
      fflush(stderr);
    }
  }
  // Outside the block above, so the mutex is already released when the process aborts.
  if (severity_ == LOGGING_FATAL) std::abort();
}

// The error code arrives by value, so system calls made while the base class builds the prefix
// can't change it.
ErrnoLogMessage::ErrnoLogMessage(const char* file, int line,
                                 LogSeverity severity, int err)
    : LogMessage(file, line, severity), err_(err) {}

// The error text has to follow whatever the caller streamed, so it is added only on destruction.
// Flushing here writes it out, and the base destructor then finds nothing left to do.
ErrnoLogMessage::~ErrnoLogMessage() {
  stream() << ": " << SystemErrorCodeToString(err_);
  Flush();
}

// Takes ownership of result, the string allocated by MakeCheckOpString, and frees it once its text
// is in the stream. It must not be null.
CheckOpMessage::CheckOpMessage(const char* file, int line,
                               std::string* result)
    : LogMessage(file, line, LOGGING_FATAL) {
  stream() << "Check failed: " << *result << ". ";
  delete result;
}

// The base destructor writes the record and, as the severity is FATAL, aborts.
CheckOpMessage::~CheckOpMessage() = default;

}  // namespace logging
