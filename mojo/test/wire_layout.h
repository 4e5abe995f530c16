// Messages built from a written-down wire contract, for checking generated
// bindings against it byte by byte. A table gives each struct's size and
// the fields a receiver checks; the builder makes a valid message from it
// (every pointer present, every array and map holding one element) and the
// single changes of that message that a receiver must refuse, or must still
// accept (a nullable pointer left out, an enum at its smallest value).
//
//   mojo::test::WireLayouts layouts;
//   layouts.Add("Params", 16, "8:Point");
//   layouts.Add("Point", 24, "8:enum3 16:string?");
//   auto message = layouts.Build(/*ordinal=*/0, /*flags=*/0, "Params");
//   for (const auto& change : message.changes)
//     EXPECT_EQ(Accepts(message.With(change)), change.accepted) << change.what;
//
// Field kinds, each at its byte offset from the start of its struct:
//   enumN                  an enum taking 0 to N-1
//   enum{0,2,3,5}          an enum taking exactly the listed values
//   string                 text
//   array<K>               K one of uint8, bool, string, enumN, a struct
//   map<S>                 a map from int32 keys to structs S
//   S                      a struct of the layout named S
//   bool, int32, int64, float: scalars, listed for the reader only
// A pointer kind followed by "?" is nullable.

#ifndef MOJO_TEST_WIRE_LAYOUT_H_
#define MOJO_TEST_WIRE_LAYOUT_H_

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/check.h"

namespace mojo::test {

class WireLayouts {
 public:
  struct Change {
    std::string what;  // Such as "Params@8 null" or "Point@8 = 3".
    size_t offset;     // In the message.
    std::vector<uint8_t> bytes;
    bool accepted;
  };

  struct Built {
    std::vector<uint8_t> bytes;
    std::vector<Change> changes;

    std::vector<uint8_t> With(const Change& change) const {
      std::vector<uint8_t> changed = bytes;
      CHECK_LE(change.offset + change.bytes.size(), changed.size());
      memcpy(changed.data() + change.offset, change.bytes.data(),
             change.bytes.size());
      return changed;
    }

    // Asks |accepts| (bytes -> bool) about the message and each change;
    // returns a line for every answer that breaks the contract.
    template <typename Accepts>
    std::vector<std::string> Mismatches(Accepts accepts) const {
      std::vector<std::string> mismatches;
      if (!accepts(bytes)) mismatches.push_back("the valid message is refused");
      for (const Change& change : changes) {
        if (accepts(With(change)) != change.accepted) {
          mismatches.push_back(
              change.what + (change.accepted ? " is refused" : " is accepted"));
        }
      }
      return mismatches;
    }
  };

  // |fields|: "offset:kind" items separated by spaces.
  void Add(const std::string& name, uint32_t size, const std::string& fields) {
    CHECK_EQ(size % 8, 0u) << name;
    Layout layout{size, {}};
    std::istringstream items(fields);
    std::string item;
    while (items >> item) {
      const size_t colon = item.find(':');
      CHECK_NE(colon, std::string::npos) << item;
      Field field{static_cast<uint32_t>(std::stoul(item.substr(0, colon))),
                  item.substr(colon + 1), false};
      if (!field.kind.empty() && field.kind.back() == '?') {
        field.nullable = true;
        field.kind.pop_back();
      }
      CHECK_LT(field.offset, size) << name << " " << item;
      layout.fields.push_back(field);
    }
    layouts_[name] = std::move(layout);
  }

  bool Has(const std::string& name) const { return layouts_.count(name); }

  // A message of method |ordinal| with |flags| (a header with a request id
  // when a flag is set) whose params struct has the layout |params|.
  Built Build(uint32_t ordinal, uint32_t flags,
              const std::string& params) const {
    Built out;
    const uint32_t header_size = flags ? 32 : 24;
    out.bytes.resize(header_size, 0);
    Put32(&out.bytes, 0, header_size);
    Put32(&out.bytes, 4, flags ? 1 : 0);
    Put32(&out.bytes, 12, ordinal);
    Put32(&out.bytes, 16, flags);
    WriteStruct(params, &out);
    return out;
  }

 private:
  struct Field {
    uint32_t offset;
    std::string kind;
    bool nullable;
  };
  struct Layout {
    uint32_t size;
    std::vector<Field> fields;
  };

  static void Put32(std::vector<uint8_t>* bytes, size_t offset,
                    uint32_t value) {
    memcpy(bytes->data() + offset, &value, 4);
  }
  static std::vector<uint8_t> Bytes32(uint32_t value) {
    std::vector<uint8_t> bytes(4);
    memcpy(bytes.data(), &value, 4);
    return bytes;
  }
  // Appends |size| zero bytes, rounded up to 8; returns where they start.
  static size_t Append(Built* out, size_t size) {
    const size_t at = out->bytes.size();
    out->bytes.resize(at + (size + 7) / 8 * 8, 0);
    return at;
  }
  static void PutPointer(Built* out, size_t slot, size_t target) {
    const uint64_t relative = target - slot;
    memcpy(out->bytes.data() + slot, &relative, 8);
  }
  static bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
  }
  static bool IsScalar(const std::string& kind) {
    return kind == "bool" || kind == "int32" || kind == "int64" ||
           kind == "float" || kind == "uint8";
  }

  // The values an enum kind takes, with the first value it does not.
  static std::set<int32_t> EnumValues(const std::string& kind) {
    std::set<int32_t> values;
    if (StartsWith(kind, "enum{")) {
      std::string list = kind.substr(5, kind.size() - 6);
      std::istringstream items(list);
      std::string item;
      while (std::getline(items, item, ',')) values.insert(std::stoi(item));
    } else {
      const int count = std::stoi(kind.substr(4));
      for (int value = 0; value < count; ++value) values.insert(value);
    }
    CHECK(!values.empty()) << kind;
    return values;
  }

  size_t WriteStruct(const std::string& name, Built* out) const {
    auto it = layouts_.find(name);
    CHECK(it != layouts_.end()) << "no layout " << name;
    const Layout& layout = it->second;
    const size_t base = Append(out, layout.size);
    Put32(&out->bytes, base, layout.size);
    if (layout.size > 8) {
      out->changes.push_back({name + " size " + std::to_string(layout.size - 8),
                              base, Bytes32(layout.size - 8), false});
    }
    for (const Field& field : layout.fields) {
      WriteField(base + field.offset, field,
                 name + "@" + std::to_string(field.offset), out);
    }
    return base;
  }

  void WriteEnum(size_t slot, const std::string& kind, const std::string& what,
                 Built* out) const {
    const std::set<int32_t> values = EnumValues(kind);
    Put32(&out->bytes, slot, static_cast<uint32_t>(*values.rbegin()));
    for (int32_t value = -1; value <= *values.rbegin() + 1; ++value) {
      out->changes.push_back({what + " = " + std::to_string(value), slot,
                              Bytes32(static_cast<uint32_t>(value)),
                              values.count(value) > 0});
    }
  }

  void WriteField(size_t slot, const Field& field, const std::string& what,
                  Built* out) const {
    if (IsScalar(field.kind)) return;
    if (StartsWith(field.kind, "enum")) {
      WriteEnum(slot, field.kind, what, out);
      return;
    }
    const size_t object = WriteObject(field.kind, what, out);
    PutPointer(out, slot, object);
    out->changes.push_back(
        {what + " null", slot, std::vector<uint8_t>(8, 0), field.nullable});
  }

  // Writes the object a pointer of |kind| points to; returns its offset.
  size_t WriteObject(const std::string& kind, const std::string& what,
                     Built* out) const {
    if (kind == "string" || kind == "array<uint8>") {
      const size_t array = Append(out, 9);
      Put32(&out->bytes, array, 9);
      Put32(&out->bytes, array + 4, 1);
      out->bytes[array + 8] = 'x';
      return array;
    }
    if (kind == "array<bool>") {
      const size_t array = Append(out, 9);
      Put32(&out->bytes, array, 9);
      Put32(&out->bytes, array + 4, 1);
      out->bytes[array + 8] = 1;
      return array;
    }
    if (StartsWith(kind, "array<enum")) {
      const size_t array = Append(out, 12);
      Put32(&out->bytes, array, 12);
      Put32(&out->bytes, array + 4, 1);
      WriteEnum(array + 8, kind.substr(6, kind.size() - 7), what + "[0]", out);
      return array;
    }
    if (StartsWith(kind, "array<")) {
      const std::string element = kind.substr(6, kind.size() - 7);
      const size_t array = Append(out, 16);
      Put32(&out->bytes, array, 16);
      Put32(&out->bytes, array + 4, 1);
      PutPointer(out, array + 8, WriteObject(element, what + "[0]", out));
      out->changes.push_back(
          {what + "[0] null", array + 8, std::vector<uint8_t>(8, 0), false});
      return array;
    }
    if (StartsWith(kind, "map<")) {
      const std::string value = kind.substr(4, kind.size() - 5);
      const size_t map = Append(out, 24);
      Put32(&out->bytes, map, 24);
      const size_t keys = Append(out, 12);
      Put32(&out->bytes, keys, 12);
      Put32(&out->bytes, keys + 4, 1);
      Put32(&out->bytes, keys + 8, static_cast<uint32_t>(-5));
      PutPointer(out, map + 8, keys);
      const size_t values = Append(out, 16);
      Put32(&out->bytes, values, 16);
      Put32(&out->bytes, values + 4, 1);
      PutPointer(out, map + 16, values);
      PutPointer(out, values + 8, WriteObject(value, what + "{-5}", out));
      out->changes.push_back(
          {what + " keys null", map + 8, std::vector<uint8_t>(8, 0), false});
      out->changes.push_back(
          {what + " values null", map + 16, std::vector<uint8_t>(8, 0), false});
      out->changes.push_back({what + " no keys", keys + 4, Bytes32(0), false});
      out->changes.push_back(
          {what + "{-5} null", values + 8, std::vector<uint8_t>(8, 0), false});
      return map;
    }
    return WriteStruct(kind, out);
  }

  std::map<std::string, Layout> layouts_;
};

}  // namespace mojo::test

#endif  // MOJO_TEST_WIRE_LAYOUT_H_
