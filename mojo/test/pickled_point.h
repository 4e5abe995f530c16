// A small value that the bindings tests carry as a native struct.
#ifndef MOJO_TEST_PICKLED_POINT_H_
#define MOJO_TEST_PICKLED_POINT_H_

#include <cstdint>
#include <string>

#include "base/pickle.h"

namespace mojo::test {

struct PickledPoint {
  int32_t x = 0;
  std::string label;
  bool operator==(const PickledPoint& other) const = default;
};

}  // namespace mojo::test

namespace mojo {

template <typename T>
struct PickleTraits;

template <>
struct PickleTraits<test::PickledPoint> {
  static void Write(base::Pickle* pickle, const test::PickledPoint& value) {
    pickle->WriteInt(value.x);
    pickle->WriteString(value.label);
  }
  static bool Read(base::PickleIterator* iter, test::PickledPoint* out) {
    return iter->ReadInt(&out->x) && iter->ReadString(&out->label) &&
           out->x >= 0;
  }
};

}  // namespace mojo

#endif  // MOJO_TEST_PICKLED_POINT_H_
