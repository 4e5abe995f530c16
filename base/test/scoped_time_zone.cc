#include "base/test/scoped_time_zone.h"

#include <time.h>

namespace base::test {

ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
  override_.emplace("TZ", zone);
  tzset();  // The C library reads TZ again only when told to.
}

ScopedTimeZone::~ScopedTimeZone() {
  override_.reset();
  tzset();
}

}  // namespace base::test
