// Limits shared by the JSON reader and writer.
#ifndef BASE_JSON_JSON_COMMON_H_
#define BASE_JSON_JSON_COMMON_H_

#include <cstddef>

namespace base::internal {

// Containers may nest this deep by default: deeper input is refused rather
// than risking the stack.
inline constexpr size_t kAbsoluteMaxDepth = 200;

}  // namespace base::internal

#endif  // BASE_JSON_JSON_COMMON_H_
