// The string form of preferences that JSON cannot hold as numbers: 64-bit
// integers as decimal text, times as the decimal microseconds since
// 1601-01-01 00:00 UTC.
#ifndef COMPONENTS_PREFS_PREF_VALUE_CODEC_H_
#define COMPONENTS_PREFS_PREF_VALUE_CODEC_H_

#include <cstdint>

#include "base/time/time.h"
#include "base/values.h"

base::Value Int64ToPrefValue(int64_t value);
base::Value Uint64ToPrefValue(uint64_t value);
base::Value TimeToPrefValue(base::Time time);

// 0 (or the null time) when value is absent, not a string, or not wholly a
// decimal number in range.
int64_t Int64FromPrefValue(const base::Value* value);
uint64_t Uint64FromPrefValue(const base::Value* value);
base::Time TimeFromPrefValue(const base::Value* value);

#endif  // COMPONENTS_PREFS_PREF_VALUE_CODEC_H_
