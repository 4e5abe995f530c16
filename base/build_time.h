// When this program was built: 05:00 UTC on the compiler's build date
// (__DATE__, which follows SOURCE_DATE_EPOCH for reproducible builds).
// Usage logs report it so that builds of one day compare equal.

#ifndef BASE_BUILD_TIME_H_
#define BASE_BUILD_TIME_H_

#include "base/time/time.h"

namespace base {

Time GetBuildTime();

}  // namespace base

#endif  // BASE_BUILD_TIME_H_
