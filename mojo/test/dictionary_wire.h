// A dictionary value encoded with its members in a chosen order, as a peer
// may send it (our own writer sends them sorted by key, once each). The
// bytes have the form EncodeField(base::Value) gives, so DecodeField reads
// them:
//
//   std::vector<std::pair<std::string, base::Value>> members;
//   members.emplace_back("b", base::Value(1));
//   members.emplace_back("a", base::Value(2));
//   base::Value back;
//   EXPECT_TRUE(mojo::test::DecodeField(
//       mojo::test::EncodeDictionaryMembers(members), &back));
#ifndef MOJO_TEST_DICTIONARY_WIRE_H_
#define MOJO_TEST_DICTIONARY_WIRE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/values.h"
#include "mojo/public/cpp/base/values_mojom_traits.h"
#include "mojo/public/cpp/bindings/lib/serialization.h"

namespace mojo::test {

inline std::vector<uint8_t> EncodeDictionaryMembers(
    const std::vector<std::pair<std::string, base::Value>>& members) {
  using mojo_base::mojom::DictionaryValue;
  using mojo_base::mojom::Value;
  std::vector<std::pair<std::string, StructPtr<Value>>> mojom_members;
  mojom_members.reserve(members.size());
  for (const auto& [key, value] : members) {
    mojom_members.emplace_back(
        key, internal::TypeMapping<base::Value>::ToMojom(value));
  }
  // The Value union, holding a pointer to the DictionaryValue struct, whose
  // one field is the map, written in the order given.
  internal::SerializationContext ctx;
  const size_t slot = ctx.Allocate(internal::kUnionSize);
  ctx.Put<uint32_t>(slot, internal::kUnionSize);
  ctx.Put<uint32_t>(slot + 4,
                    static_cast<uint32_t>(Value::Tag::kDictionaryValue));
  const size_t dict = ctx.Allocate(DictionaryValue::kEncodedSize_);
  ctx.PutStructHeader(dict, DictionaryValue::kEncodedSize_, 0);
  ctx.PutPointer(slot + 8, dict);
  internal::Codec<std::map<std::string, StructPtr<Value>>>::Write(
      mojom_members, &ctx, dict + 8);
  return ctx.buffer();
}

}  // namespace mojo::test

#endif  // MOJO_TEST_DICTIONARY_WIRE_H_
