/*
 * Checks the power code conversions against tables of literal numbers and texts, so a renumbered
 * configuration enum fails here even if the code still compiles. Each table mixes the known values
 * with neighbours, negatives or near-miss spellings that must give the undefined result. Operators
 * are also checked for logging: silence for known ones, an error for the rest.
 */
#include "iot_services/power/power_utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <sstream>

#include "base/test/scoped_log_capture.h"

namespace ondrel {
namespace {

using iot::power::mojom::ModeReason;
using iot::power::mojom::PowerMode;

TEST(PowerUtilsTest, OperatorTexts) {
  const struct {
    int op;
    const char* text;
  } cases[] = {
      {0, "is true"}, {1, "is false"}, {2, "=="}, {3, "!="},
      {4, "<"},       {5, "<="},       {6, ">"},  {7, ">="},
  };
  // Opened before the loop, so the emptiness check after it covers all eight valid operators
  // together.
  base::test::ScopedLogCapture log;
  for (const auto& c : cases) EXPECT_EQ(OperatorToString(c.op), c.text) << c.op;
  EXPECT_TRUE(log.messages().empty());

  for (int op : {8, -1, INT_MAX}) {
    // Without this, the error logged for 8 would still be in the capture and would satisfy the
    // check for -1.
    log.Clear();
    EXPECT_EQ(OperatorToString(op), "") << op;
    EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR,
                             "Received out of bound condition"));
  }
}

TEST(PowerUtilsTest, ModeCodesAsPublishedModesAndDisplayNames) {
  const struct {
    int code;
    PowerMode mode;
    const char* display;
  } cases[] = {
      {1, PowerMode::kPowerModeNormal, "'normal'"},
      {10, PowerMode::kPowerModeMildThrottle, "'throttle::mild'"},
      {11, PowerMode::kPowerModeExtremeThrottle, "'throttle::extreme'"},
      {12, PowerMode::kPowerModeEmergencyThrottle, "'throttle::emergency'"},
      {20, PowerMode::kPowerModeHotShutdown, "'hotshutdown'"},
      {21, PowerMode::kPowerModeColdShutdown, "'coldshutdown'"},
      // Not configuration codes, even where they are mojom numbers.
      {0, PowerMode::kPowerModeUndefined, "''"},
      {2, PowerMode::kPowerModeUndefined, "''"},
      {6, PowerMode::kPowerModeUndefined, "''"},
      {13, PowerMode::kPowerModeUndefined, "''"},
      {-1, PowerMode::kPowerModeUndefined, "''"},
      {INT_MIN, PowerMode::kPowerModeUndefined, "''"},
  };
  // Both conversions are checked on each row because the display name is built from the converted
  // mode; the second check shows whether a fault lies in the text alone.
  for (const auto& c : cases) {
    EXPECT_EQ(ToPowerMode(c.code), c.mode) << c.code;
    EXPECT_EQ(ModeDisplayName(c.code), c.display) << c.code;
  }
}

TEST(PowerUtilsTest, ReasonsAndTheirNames) {
  // Codes 0 and 4 both convert to the undefined reason, but 0 is declared in the configuration and
  // so keeps a name, while 4 has none.
  const struct {
    int code;
    ModeReason reason;
    const char* name;
  } cases[] = {
      {0, ModeReason::kModeReasonUndefined, "MODE_REASON_UNSPECIFIED"},
      {1, ModeReason::kModeReasonThermal, "MODE_REASON_THERMAL"},
      {2, ModeReason::kModeReasonBattery, "MODE_REASON_BATTERY"},
      {3, ModeReason::kModeReasonShortCircuit, "MODE_REASON_SHORT_CIRCUIT"},
      {4, ModeReason::kModeReasonUndefined, ""},
      {-1, ModeReason::kModeReasonUndefined, ""},
      {INT_MAX, ModeReason::kModeReasonUndefined, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToModeReason(c.code), c.reason) << c.code;
    EXPECT_EQ(ModeReasonName(c.code), c.name) << c.code;
  }
}

TEST(PowerUtilsTest, ModeNames) {
  // The last row shows that display names are not accepted as input: ParseModeName reads
  // mildthrottle, not the text ModeDisplayName produces for the same code.
  const struct {
    const char* name;
    int code;
  } cases[] = {
      {"normal", 1},           {"mildthrottle", 10},
      {"extremethrottle", 11}, {"emergencythrottle", 12},
      {"hotshutdown", 20},     {"coldshutdown", 21},
      {"undefined", 0},        {"", 0},
      {"Normal", 0},           {"normal ", 0},
      {"throttle::mild", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParseModeName(c.name), c.code) << c.name;
}

}  // namespace
}  // namespace ondrel
