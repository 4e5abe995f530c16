/*
 * Forwards the clocks to Time::Now() and TimeTicks::Now(); each shared instance is built on first
 * use, once even if several threads race to it.
 */
#include "base/time/default_clock.h"

#include "base/no_destructor.h"
#include "base/time/default_tick_clock.h"

namespace base {

Time DefaultClock::Now() const { return Time::Now(); }

DefaultClock* DefaultClock::GetInstance() {
  static NoDestructor<DefaultClock> instance;
  return instance.get();
}

TimeTicks DefaultTickClock::NowTicks() const { return TimeTicks::Now(); }

const DefaultTickClock* DefaultTickClock::GetInstance() {
  static NoDestructor<DefaultTickClock> instance;
  return instance.get();
}

}  // namespace base
