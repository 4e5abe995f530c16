// Certificate times (UTCTime and GeneralizedTime), their order and their
// conversion to and from calendar time.

#ifndef NET_CERT_DER_TIME_H_
#define NET_CERT_DER_TIME_H_

#include <cstdint>

#include "base/time/time.h"
#include "net/cert/der_span.h"

namespace net {

struct DerTime {
  uint16_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  uint8_t hours = 0;
  uint8_t minutes = 0;
  uint8_t seconds = 0;

  // A real calendar date and time of day; a leap second (60) is accepted.
  bool IsInRange() const;

  friend bool operator==(const DerTime&, const DerTime&) = default;
};

// YYMMDDHHMMSSZ; years 00-49 are 20xx, 50-99 are 19xx.
bool ParseUtcTimeValue(DerSpan contents, DerTime* time);
// YYYYMMDDHHMMSSZ, without fractions or offsets.
bool ParseGeneralizedTimeValue(DerSpan contents, DerTime* time);

bool DerTimeLess(const DerTime& a, const DerTime& b);

// Fails for times the calendar type cannot represent; never clamps.
bool DerTimeToCalendar(const DerTime& time, base::Time* calendar);
// Milliseconds are dropped.
bool CalendarToDerTime(base::Time calendar, DerTime* time);

}  // namespace net

#endif  // NET_CERT_DER_TIME_H_
