/*
 * Converts base::Value to the mojom union and back, one union member for each value type.
 * Dictionaries and lists recurse into their items, so the depth of the calls follows the nesting
 * of the value. ToMojom() copies from its input and cannot fail; FromMojom() moves strings, blobs
 * and items out of the union, and one bad item fails the whole value.
 */
#include "mojo/public/cpp/base/values_mojom_traits.h"

#include <string_view>
#include <utility>
#include <vector>

namespace mojo::internal {

StructPtr<mojo_base::mojom::Value> TypeMapping<base::Value>::ToMojom(
    const base::Value& value) {
  using mojo_base::mojom::Value;
  switch (value.type()) {
    case base::Value::Type::NONE:
      // The null member still needs a payload; its 0 carries nothing, and FromMojom() ignores it.
      return Value::NewNullValue(0);
    case base::Value::Type::BOOLEAN:
      return Value::NewBoolValue(value.GetBool());
    case base::Value::Type::INTEGER:
      return Value::NewIntValue(value.GetInt());
    case base::Value::Type::DOUBLE:
      return Value::NewDoubleValue(value.GetDouble());
    case base::Value::Type::STRING:
      return Value::NewStringValue(value.GetString());
    case base::Value::Type::BINARY:
      return Value::NewBinaryValue(value.GetBlob());
    case base::Value::Type::DICT: {
      auto dict = mojo_base::mojom::DictionaryValue::New();
      for (const auto& [key, item] : value.GetDict())
        dict->storage.emplace(key, ToMojom(item));
      return Value::NewDictionaryValue(std::move(dict));
    }
    case base::Value::Type::LIST: {
      auto list = mojo_base::mojom::ListValue::New();
      for (const base::Value& item : value.GetList())
        list->storage.push_back(ToMojom(item));
      return Value::NewListValue(std::move(list));
    }
  }
  // Reached only if type() is outside the enumerators above.
  return Value::NewNullValue(0);
}

bool TypeMapping<base::Value>::FromMojom(mojo_base::mojom::Value&& mojom,
                                         base::Value* out) {
  using Tag = mojo_base::mojom::Value::Tag;
  switch (mojom.which()) {
    case Tag::kNullValue:
      *out = base::Value();
      return true;
    case Tag::kBoolValue:
      *out = base::Value(mojom.get_bool_value());
      return true;
    case Tag::kIntValue:
      *out = base::Value(static_cast<int>(mojom.get_int_value()));
      return true;
    case Tag::kDoubleValue:
      *out = base::Value(mojom.get_double_value());
      return true;
    case Tag::kStringValue:
      *out = base::Value(std::move(mojom.get_string_value()));
      return true;
    case Tag::kBinaryValue:
      *out = base::Value(std::move(mojom.get_binary_value()));
      return true;
    case Tag::kDictionaryValue: {
      // Built in one step from all the members, whatever order the peer
      // sent them in: one allocation for them all.
      auto& storage = mojom.get_dictionary_value()->storage;
      // The keys are views into storage, which stays alive and unchanged until FromMembers() has
      // read them.
      std::vector<std::pair<std::string_view, base::Value>> members;
      members.reserve(storage.size());
      for (auto& [key, item] : storage) {
        base::Value converted;
        // A null item or a failed nested conversion ends the whole conversion. *out is assigned
        // only after the loop, so it keeps its earlier value.
        if (!item || !FromMojom(std::move(*item), &converted))
          return false;
        members.emplace_back(key, std::move(converted));
      }
      *out = base::Value(base::Value::Dict::FromMembers(members));
      return true;
    }
    case Tag::kListValue: {
      base::Value::List list;
      // Items are appended in the order they arrived.
      for (auto& item : mojom.get_list_value()->storage) {
        base::Value converted;
        if (!item || !FromMojom(std::move(*item), &converted))
          return false;
        list.Append(std::move(converted));
      }
      *out = base::Value(std::move(list));
      return true;
    }
  }
  // A tag with no case above is a failure here, not a null value as in ToMojom().
  return false;
}

}  // namespace mojo::internal
