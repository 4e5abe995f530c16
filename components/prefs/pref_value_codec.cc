/*
 * Turns 64-bit integers and times into string preference values and parses them back, answering
 * zero or the null time for bad input, so a reader cannot tell a stored zero from a missing or
 * malformed value.
 */
#include "components/prefs/pref_value_codec.h"

#include "base/strings/string_number_conversions.h"

base::Value Int64ToPrefValue(int64_t value) {
  return base::Value(base::NumberToString(value));
}

base::Value Uint64ToPrefValue(uint64_t value) {
  return base::Value(base::NumberToString(value));
}

// Uses the signed form, as a time before 1601 gives a negative count; one second after it is
// stored as "1000000".
base::Value TimeToPrefValue(base::Time time) {
  return Int64ToPrefValue(time.ToDeltaSinceWindowsEpoch().InMicroseconds());
}

int64_t Int64FromPrefValue(const base::Value* value) {
  if (!value || !value->is_string()) return 0;
  int64_t result = 0;
  // The parser can leave a partial number in result when it fails, so "12x" must give 0 here, not
  // 12.
  if (!base::StringToInt64(value->GetString(), &result)) return 0;
  return result;
}

uint64_t Uint64FromPrefValue(const base::Value* value) {
  if (!value || !value->is_string()) return 0;
  uint64_t result = 0;
  if (!base::StringToUint64(value->GetString(), &result)) return 0;
  return result;
}

base::Time TimeFromPrefValue(const base::Value* value) {
  if (!value || !value->is_string()) return base::Time();
  int64_t us = 0;
  if (!base::StringToInt64(value->GetString(), &us)) return base::Time();
  return base::Time::FromDeltaSinceWindowsEpoch(
      base::TimeDelta::FromMicroseconds(us));
}
