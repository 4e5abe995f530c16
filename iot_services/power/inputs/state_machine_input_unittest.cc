/*
 * Checks how float and bool inputs evaluate conditions, using fakes that hold a fixed value or
 * none. The fakes override GetValue() alone, so the Evaluate() that runs is the one of FloatInput
 * or BoolInput. The first two tests cover the answers and the third the refused operators, where
 * the log line is checked along with the empty result.
 */
#include "iot_services/power/inputs/state_machine_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "base/test/scoped_log_capture.h"

namespace ondrel {
namespace {

namespace config = iot::power::config;

// Passing std::nullopt stands for an input that has had no reading yet.
class FakeFloatInput : public FloatInput {
 public:
  explicit FakeFloatInput(std::optional<float> value) : value_(value) {}
  std::optional<float> GetValue() const override { return value_; }

 private:
  std::optional<float> value_;
};

class FakeBoolInput : public BoolInput {
 public:
  explicit FakeBoolInput(std::optional<bool> value) : value_(value) {}
  std::optional<bool> GetValue() const override { return value_; }

 private:
  std::optional<bool> value_;
};

config::InputCondition Condition(int op, float threshold = 30) {
  config::InputCondition condition;
  condition.set_input("x");
  condition.set_operator_(static_cast<config::ConditionOperator>(op));
  condition.set_threshold(threshold);
  return condition;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr std::optional<bool> kNone;

TEST(StateMachineInputTest, FloatComparisonsWithTheThreshold) {
  // A row reads "value operator 30": -40 >= 30 is false, for example.
  const struct {
    std::optional<float> value;
    int op;
    std::optional<bool> result;
  } cases[] = {
      {30, config::OPERATOR_EQUAL, true},
      {30, config::OPERATOR_NOT_EQUAL, false},
      {30, config::OPERATOR_LESS, false},
      {30, config::OPERATOR_LESS_EQUAL, true},
      {30, config::OPERATOR_GREATER, false},
      {30, config::OPERATOR_GREATER_EQUAL, true},
      {29.5f, config::OPERATOR_LESS, true},
      {30.5f, config::OPERATOR_GREATER, true},
      {-40, config::OPERATOR_GREATER_EQUAL, false},
      // NaN compares false except for "!=".
      {kNaN, config::OPERATOR_EQUAL, false},
      {kNaN, config::OPERATOR_NOT_EQUAL, true},
      {kNaN, config::OPERATOR_LESS, false},
      {kNaN, config::OPERATOR_LESS_EQUAL, false},
      {kNaN, config::OPERATOR_GREATER, false},
      {kNaN, config::OPERATOR_GREATER_EQUAL, false},
      // No value: no result, whatever the operator, and no complaint.
      {std::nullopt, config::OPERATOR_LESS, kNone},
      {std::nullopt, config::OPERATOR_NOT_EQUAL, kNone},
      {std::nullopt, config::OPERATOR_IS_TRUE, kNone},
  };
  // One capture for all rows, as none of them may log. That includes the truth operator on an
  // empty float input, where the missing value is noticed before the operator is looked at.
  base::test::ScopedLogCapture log;
  for (const auto& c : cases) {
    // -999 only labels the rows without a value in a failure message.
    SCOPED_TRACE(testing::Message()
                 << "value " << c.value.value_or(-999) << " operator " << c.op);
    EXPECT_EQ(FakeFloatInput(c.value).Evaluate(Condition(c.op)), c.result);
  }
  EXPECT_TRUE(log.messages().empty());
}

TEST(StateMachineInputTest, BoolInputsAnswerTruthOnly) {
  const struct {
    std::optional<bool> value;
    int op;
    std::optional<bool> result;
  } cases[] = {
      {true, config::OPERATOR_IS_TRUE, true},
      {true, config::OPERATOR_IS_FALSE, false},
      {false, config::OPERATOR_IS_TRUE, false},
      {false, config::OPERATOR_IS_FALSE, true},
      {std::nullopt, config::OPERATOR_IS_TRUE, kNone},
      {std::nullopt, config::OPERATOR_LESS, kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "operator " << c.op);
    // Compares optionals, so an answer of false and no answer are different results.
    EXPECT_EQ(FakeBoolInput(c.value).Evaluate(Condition(c.op)), c.result);
  }
}

TEST(StateMachineInputTest, OperatorsOfTheOtherFamilyAreRefused) {
  // The message ends with the operator's number: 0 and 1 are the truth operators, 2, 4 and 7 are
  // comparisons, and 8 and -1 belong to neither family.
  const struct {
    bool is_float;
    int op;
    const char* error;
  } cases[] = {
      {true, config::OPERATOR_IS_TRUE, "operator invalid for floats: 0"},
      {true, config::OPERATOR_IS_FALSE, "operator invalid for floats: 1"},
      {true, 8, "operator invalid for floats: 8"},
      {true, -1, "operator invalid for floats: -1"},
      {false, config::OPERATOR_EQUAL, "operator invalid for bools: 2"},
      {false, config::OPERATOR_LESS, "operator invalid for bools: 4"},
      {false, config::OPERATOR_GREATER_EQUAL, "operator invalid for bools: 7"},
      {false, 8, "operator invalid for bools: 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    // Renewed for each row, so that a line logged by an earlier row cannot satisfy this one.
    base::test::ScopedLogCapture log;
    // Both fakes have a value here, so an empty result can only come from the operator.
    std::optional<bool> result =
        c.is_float ? FakeFloatInput(30).Evaluate(Condition(c.op))
                   : FakeBoolInput(true).Evaluate(Condition(c.op));
    EXPECT_EQ(result, kNone);
    EXPECT_TRUE(log.Contains(logging::LOGGING_ERROR, c.error));
  }
}

}  // namespace
}  // namespace ondrel
