// Trace-event macros. Tracing is not collected in this system: every macro
// compiles to nothing and never evaluates its arguments, but the arguments
// still have to be valid expressions, so traced code keeps compiling.

#ifndef BASE_TRACE_EVENT_TRACE_EVENT_H_
#define BASE_TRACE_EVENT_TRACE_EVENT_H_

namespace base::trace_event::internal {
// Accepts any number of arguments of any type by const reference, so nothing is copied. Naming the
// arguments in a real call makes the compiler check them and count variables used only for tracing
// as used.
template <typename... Args>
constexpr void Ignore(const Args&...) {}
}  // namespace base::trace_event::internal

// The call sits under if (false): it is compiled but never run, so an argument such as count() has
// no side effect. The do/while (0) makes the expansion one statement that takes a semicolon, so a
// macro also fits an unbraced if/else.
#define INTERNAL_TRACE_IGNORE(...)                                 \
  do {                                                             \
    if (false) ::base::trace_event::internal::Ignore(__VA_ARGS__); \
  } while (0)

// Joins adjacent literals, so the name must itself be a string literal: "dock" gives
// "disabled-by-default-dock".
#define TRACE_DISABLED_BY_DEFAULT(name) "disabled-by-default-" name
// Passes the id through; inside an event macro it is as unevaluated as the other arguments.
#define TRACE_ID_LOCAL(id) (id)
#define TRACE_ID_GLOBAL(id) (id)
// The three scopes share one value and serve only as valid expressions; they cannot be told apart.
#define TRACE_EVENT_SCOPE_THREAD 0
#define TRACE_EVENT_SCOPE_PROCESS 0
#define TRACE_EVENT_SCOPE_GLOBAL 0

// Scoped events.
#define TRACE_EVENT(category, name, ...) \
  INTERNAL_TRACE_IGNORE(category, name __VA_OPT__(, ) __VA_ARGS__)
// In the numbered forms the digit is the count of name/value pairs, and a call with the wrong
// number of arguments does not compile.
#define TRACE_EVENT0(category, name) INTERNAL_TRACE_IGNORE(category, name)
#define TRACE_EVENT1(category, name, arg1_name, arg1_val) \
  INTERNAL_TRACE_IGNORE(category, name, arg1_name, arg1_val)
#define TRACE_EVENT2(category, name, arg1_name, arg1_val, arg2_name, \
                     arg2_val)                                       \
  INTERNAL_TRACE_IGNORE(category, name, arg1_name, arg1_val, arg2_name,  \
                        arg2_val)

// Begin/end and instant events.
#define TRACE_EVENT_BEGIN(category, name, ...) \
  INTERNAL_TRACE_IGNORE(category, name __VA_OPT__(, ) __VA_ARGS__)
// Takes no event name, unlike TRACE_EVENT_END0. __VA_OPT__ adds the comma only when more arguments
// follow, so a lone category leaves no trailing comma.
#define TRACE_EVENT_END(category, ...) \
  INTERNAL_TRACE_IGNORE(category __VA_OPT__(, ) __VA_ARGS__)
#define TRACE_EVENT_INSTANT(category, name, ...) \
  INTERNAL_TRACE_IGNORE(category, name __VA_OPT__(, ) __VA_ARGS__)
#define TRACE_EVENT_BEGIN0(category, name) \
  INTERNAL_TRACE_IGNORE(category, name)
#define TRACE_EVENT_BEGIN1(category, name, arg1_name, arg1_val) \
  INTERNAL_TRACE_IGNORE(category, name, arg1_name, arg1_val)
#define TRACE_EVENT_END0(category, name) INTERNAL_TRACE_IGNORE(category, name)
#define TRACE_EVENT_END1(category, name, arg1_name, arg1_val) \
  INTERNAL_TRACE_IGNORE(category, name, arg1_name, arg1_val)
// The scope comes before any name/value pair.
#define TRACE_EVENT_INSTANT0(category, name, scope) \
  INTERNAL_TRACE_IGNORE(category, name, scope)
#define TRACE_EVENT_INSTANT1(category, name, scope, arg1_name, arg1_val) \
  INTERNAL_TRACE_IGNORE(category, name, scope, arg1_name, arg1_val)

// Asynchronous events, matched by id.
#define TRACE_EVENT_NESTABLE_ASYNC_BEGIN0(category, name, id) \
  INTERNAL_TRACE_IGNORE(category, name, id)
// The id comes before the pair. Nothing checks that a begin has an end with the same id.
#define TRACE_EVENT_NESTABLE_ASYNC_BEGIN1(category, name, id, arg1_name, \
                                          arg1_val)                      \
  INTERNAL_TRACE_IGNORE(category, name, id, arg1_name, arg1_val)
#define TRACE_EVENT_NESTABLE_ASYNC_END0(category, name, id) \
  INTERNAL_TRACE_IGNORE(category, name, id)
#define TRACE_EVENT_NESTABLE_ASYNC_END1(category, name, id, arg1_name, \
                                        arg1_val)                      \
  INTERNAL_TRACE_IGNORE(category, name, id, arg1_name, arg1_val)
#define TRACE_EVENT_ASYNC_BEGIN0(category, name, id) \
  INTERNAL_TRACE_IGNORE(category, name, id)
#define TRACE_EVENT_ASYNC_END0(category, name, id) \
  INTERNAL_TRACE_IGNORE(category, name, id)

// Counters.
#define TRACE_COUNTER1(category, name, value) \
  INTERNAL_TRACE_IGNORE(category, name, value)
#define TRACE_COUNTER_ID1(category, name, id, value) \
  INTERNAL_TRACE_IGNORE(category, name, id, value)

// The one macro here with an effect: it writes false through ret, which must point to a writable
// flag, so callers that test the flag skip their tracing work. The category does not appear in the
// expansion.
#define TRACE_EVENT_CATEGORY_GROUP_ENABLED(category, ret) \
  do {                                                    \
    *(ret) = false;                                       \
  } while (0)

#endif  // BASE_TRACE_EVENT_TRACE_EVENT_H_
