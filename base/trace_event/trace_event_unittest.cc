/*
 * Passes a counting lambda to a range of trace macros and checks that it never ran, which also
 * proves that the macros compile with ordinary arguments.
 */
#include "base/trace_event/trace_event.h"

#include "gtest/gtest.h"

namespace {

TEST(TraceEventTest, MacrosCompileAndNeverEvaluateArguments) {
  int evaluated = 0;
  // Each evaluation would leave a trace in the counter, even one whose result is dropped.
  auto count = [&evaluated] { return ++evaluated; };
  TRACE_EVENT0("dock", "Step");
  TRACE_EVENT1("dock", "Step", "n", count());
  TRACE_EVENT2("dock", "Step", "a", count(), "b", count());
  TRACE_EVENT("dock", "Step", "n", count());
  TRACE_EVENT_BEGIN0("dock", "Span");
  TRACE_EVENT_END0("dock", "Span");
  TRACE_EVENT_INSTANT1("dock", "Mark", TRACE_EVENT_SCOPE_THREAD, "n",
                       count());
  TRACE_EVENT_NESTABLE_ASYNC_BEGIN0("dock", "Async", TRACE_ID_LOCAL(count()));
  TRACE_EVENT_NESTABLE_ASYNC_END0("dock", "Async", TRACE_ID_LOCAL(count()));
  TRACE_COUNTER1(TRACE_DISABLED_BY_DEFAULT("dock"), "Queue", count());
  // Starts as true so that the check below proves the macro wrote to it.
  bool enabled = true;
  TRACE_EVENT_CATEGORY_GROUP_ENABLED("dock", &enabled);
  EXPECT_FALSE(enabled);
  EXPECT_EQ(evaluated, 0);
}

}  // namespace
