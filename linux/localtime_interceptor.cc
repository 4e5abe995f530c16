/*
 * Routes the four exported conversions to functions picked on first use. Each export calls
 * Functions(), which runs the lookup once behind a pthread once-guard and returns the shared
 * g_functions, so threads that arrive together wait for one result. A failed lookup only raises a
 * flag inside the guard, and the error is logged after it. A test lookup must be set before the
 * first conversion, since the choice is not made again.
 */
#include "linux/localtime_interceptor.h"

#include <dlfcn.h>
#include <pthread.h>

#include <atomic>

#include "base/logging.h"

namespace ondrel::internal {
namespace {

constexpr char kBrokenDlsymMessage[] =
    "Your system is broken: dlsym doesn't work! This has been reported to be "
    "caused by Nvidia's libGL. You should expect time related functions to "
    "misbehave.";
// Where the problem is described for those who meet it.
constexpr char kBrokenDlsymReport[] =
    "https://issues.invalid/dlsym-rtld-next-localtime";

// RTLD_NEXT skips the object that holds this code. A default search could find the exports below,
// and a conversion would then call itself.
void* LookUpNext(const char* name) { return dlsym(RTLD_NEXT, name); }

SymbolLookup g_lookup = &LookUpNext;
pthread_once_t g_once = PTHREAD_ONCE_INIT;
LocaltimeFunctions g_functions;
// Set inside the once-guard, reported after it: the log line's own
// timestamp is a local-time conversion, which would wait on the guard.
std::atomic<bool> g_report_pending{false};

void InitLibcLocaltimeFunctions() {
  g_functions = ChooseLocaltimeFunctions(g_lookup);
  if (g_functions.lookup_failed) g_report_pending.store(true);
}

const LocaltimeFunctions& Functions() {
  pthread_once(&g_once, &InitLibcLocaltimeFunctions);
  // The exchange lets one caller report. It also clears the flag before LOG, whose timestamp
  // re-enters this function and would otherwise report again without end.
  if (g_report_pending.exchange(false)) {
    LOG(ERROR) << kBrokenDlsymMessage << " " << kBrokenDlsymReport;
  }
  return g_functions;
}

}  // namespace

LocaltimeFunctions ChooseLocaltimeFunctions(SymbolLookup lookup) {
  LocaltimeFunctions functions;
  functions.localtime =
      reinterpret_cast<LocaltimeFunction>(lookup("localtime"));
  functions.localtime64 =
      reinterpret_cast<LocaltimeFunction>(lookup("localtime64"));
  functions.localtime_r =
      reinterpret_cast<LocaltimeRFunction>(lookup("localtime_r"));
  functions.localtime64_r =
      reinterpret_cast<LocaltimeRFunction>(lookup("localtime64_r"));
  functions.lookup_failed = !functions.localtime || !functions.localtime_r;
  if (!functions.localtime) functions.localtime = &gmtime;
  // Must follow the line for localtime: with both names missing, localtime64 then gets gmtime
  // instead of null.
  if (!functions.localtime64) functions.localtime64 = functions.localtime;
  if (!functions.localtime_r) functions.localtime_r = &gmtime_r;
  if (!functions.localtime64_r) functions.localtime64_r = functions.localtime_r;
  return functions;
}

void SetSymbolLookupForTesting(SymbolLookup lookup) { g_lookup = lookup; }

}  // namespace ondrel::internal

using ondrel::internal::Functions;

// The exports. localtime64 takes the same time_t here: this C library's
// time_t is 64 bits wide.
extern "C" {

__attribute__((visibility("default"))) struct tm* localtime(
    const time_t* timep) {
  return Functions().localtime(timep);
}

__attribute__((visibility("default"))) struct tm* localtime64(
    const time_t* timep) {
  return Functions().localtime64(timep);
}

__attribute__((visibility("default"))) struct tm* localtime_r(
    const time_t* timep, struct tm* result) {
  return Functions().localtime_r(timep, result);
}

__attribute__((visibility("default"))) struct tm* localtime64_r(
    const time_t* timep, struct tm* result) {
  return Functions().localtime64_r(timep, result);
}

}  // extern "C"
