// base::Value travels as the mojom Value union.
#ifndef MOJO_PUBLIC_CPP_BASE_VALUES_MOJOM_TRAITS_H_
#define MOJO_PUBLIC_CPP_BASE_VALUES_MOJOM_TRAITS_H_

#include "base/values.h"
#include "mojo/public/cpp/bindings/lib/serialization.h"
#include "mojo/public/mojom/base/values.mojom.h"

namespace mojo::internal {

// ToMojom() leaves its input untouched. FromMojom() consumes the union and returns false for a
// null item, at whatever depth, or a tag it does not know.
template <>
struct TypeMapping<base::Value> {
  using Mojom = mojo_base::mojom::Value;
  static StructPtr<Mojom> ToMojom(const base::Value& value);
  static bool FromMojom(Mojom&& mojom, base::Value* out);
};

}  // namespace mojo::internal

#endif  // MOJO_PUBLIC_CPP_BASE_VALUES_MOJOM_TRAITS_H_
