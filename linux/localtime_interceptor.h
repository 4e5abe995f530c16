// The program defines and exports the C library's local-time conversions
// (localtime, localtime64, localtime_r, localtime64_r) so that every call
// in the process, its libraries included, comes here. Each hands the call
// on to the C library's function of the same name, looked up once; when
// the dynamic linker cannot provide the local ones, the UTC conversions
// stand in, so that time conversion never fails outright.
//
// Link the `localtime_interceptor` library into the program: it exports
// the four names from the executable so that libraries bind to them.

#ifndef LINUX_LOCALTIME_INTERCEPTOR_H_
#define LINUX_LOCALTIME_INTERCEPTOR_H_

#include <time.h>

namespace ondrel::internal {

using LocaltimeFunction = struct tm* (*)(const time_t*);
using LocaltimeRFunction = struct tm* (*)(const time_t*, struct tm*);

struct LocaltimeFunctions {
  LocaltimeFunction localtime = nullptr;
  LocaltimeFunction localtime64 = nullptr;
  LocaltimeRFunction localtime_r = nullptr;
  LocaltimeRFunction localtime64_r = nullptr;
  // "localtime" or "localtime_r" could not be found.
  bool lookup_failed = false;
};

// Finds a C library function by name (dlsym on the next object in lookup
// order in the program); null when there is none.
using SymbolLookup = void* (*)(const char* name);

// The functions chosen for the four names, with the stand-ins for missing
// ones.
LocaltimeFunctions ChooseLocaltimeFunctions(SymbolLookup lookup);

// Replaces the lookup; only before the first conversion of the process.
void SetSymbolLookupForTesting(SymbolLookup lookup);

}  // namespace ondrel::internal

#endif  // LINUX_LOCALTIME_INTERCEPTOR_H_
