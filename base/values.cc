/*
 * Builds, reads, copies and compares a tree of JSON-like values. A Value holds one alternative of
 * a variant whose index doubles as its type tag, and dictionaries and lists hold further Values,
 * so cloning and comparing recurse down the tree. A dictionary keeps an array of pointers sorted
 * by key; its members sit either in one shared block (bulk building and cloning) or in allocations
 * of their own (Set), and the destroying code must tell the two apart. Typed finders go through
 * Find or FindByDottedPath and then a GetIf accessor, while the Get accessors CHECK the type
 * first.
 */
#include "base/values.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>
#include <ostream>

#include "base/json/json_writer.h"
#include "base/logging.h"

namespace base {

namespace {

// Splits "a.b.c" into "a" and "b.c"; the rest is empty when there is no ".".
std::pair<std::string_view, std::optional<std::string_view>> SplitFirst(
    std::string_view path) {
  // Both parts are views into the caller's text, so nothing is copied. "a." gives "a" and a rest
  // that is present but has no characters, so a walk goes on with an empty key; "a" gives no rest,
  // which ends the walk.
  size_t dot = path.find('.');
  if (dot == std::string_view::npos) {
    return {path, std::nullopt};
  }
  return {path.substr(0, dot), path.substr(dot + 1)};
}

// A template because Value, Dict and List share no base class, and wrapping a container in a Value
// first would need a move or a Clone.
template <typename Node>
std::string PrettyJson(const Node& node) {
  std::string json;
  JSONWriter::WriteWithOptions(
      node,
      JSONWriter::OPTIONS_PRETTY_PRINT | JSONWriter::OPTIONS_OMIT_BINARY_VALUES,
      &json);
  return json;
}

}  // namespace

// ---- Value ----

const char* Value::GetTypeName(Type type) {
  // The switch has no default; the return after it covers a number cast to Type that matches no
  // enumerator. The results are string literals, so callers may keep the pointers.
  switch (type) {
    case Type::NONE:
      return "null";
    case Type::BOOLEAN:
      return "boolean";
    case Type::INTEGER:
      return "integer";
    case Type::DOUBLE:
      return "double";
    case Type::STRING:
      return "string";
    case Type::BINARY:
      return "binary";
    case Type::DICT:
      return "dictionary";
    case Type::LIST:
      return "list";
  }
  return "unknown";
}

Value::Value() = default;

// Gives the empty or zero value of the type. The alternative emplaced must be the one at the same
// position in the variant as the enumerator in Type, because type() is just the variant index
// cast.
Value::Value(Type type) {
  switch (type) {
    case Type::NONE:
      break;
    case Type::BOOLEAN:
      data_.emplace<bool>(false);
      break;
    case Type::INTEGER:
      data_.emplace<int>(0);
      break;
    case Type::DOUBLE:
      data_.emplace<DoubleStorage>(DoubleStorage{0.0});
      break;
    case Type::STRING:
      data_.emplace<std::string>();
      break;
    case Type::BINARY:
      data_.emplace<BlobStorage>();
      break;
    case Type::DICT:
      data_.emplace<Dict>();
      break;
    case Type::LIST:
      data_.emplace<List>();
      break;
  }
}

Value::Value(bool value) : data_(value) {}
Value::Value(int value) : data_(value) {}
// Since only finite numbers get in here, a stored double is never NaN, and a value therefore
// compares equal to its own Clone.
Value::Value(double value)
    : data_(DoubleStorage{std::isfinite(value) ? value : 0.0}) {}
Value::Value(std::string_view value) : data_(std::string(value)) {}
// The text must be non-null and end in a zero byte, because string_view measures it; use the
// string_view constructor for text with zero bytes inside.
Value::Value(const char* value) : Value(std::string_view(value)) {}
Value::Value(std::string&& value) : data_(std::move(value)) {}
Value::Value(BlobStorage&& value) : data_(std::move(value)) {}
Value::Value(Dict&& value) : data_(std::move(value)) {}
Value::Value(List&& value) : data_(std::move(value)) {}
// The source keeps its type after the move, not NONE: a dictionary value that was moved from is
// still a dictionary, now with no members.
Value::Value(Value&&) noexcept = default;

Value& Value::operator=(Value&& other) noexcept {
  // |other| may live inside this value (a member of its dictionary, an
  // element of its list): take it out before the old content goes.
  if (this != &other) {
    auto taken = std::move(other.data_);
    data_ = std::move(taken);
  }
  return *this;
}
Value::~Value() = default;

// Copying is deleted for Value, so a deep copy has to be asked for by name. Containers call back
// into this method for their elements, so the recursion goes as deep as the nesting.
Value Value::Clone() const {
  switch (type()) {
    case Type::NONE:
      return Value();
    case Type::BOOLEAN:
      return Value(std::get<bool>(data_));
    case Type::INTEGER:
      return Value(std::get<int>(data_));
    case Type::DOUBLE:
      return Value(std::get<DoubleStorage>(data_).value);
    case Type::STRING:
      // Going through string_view picks the constructor that copies the characters.
      return Value(std::string_view(std::get<std::string>(data_)));
    case Type::BINARY:
      // The inner BlobStorage(...) makes the copy; the Value then takes that temporary over by
      // move.
      return Value(BlobStorage(std::get<BlobStorage>(data_)));
    case Type::DICT:
      return Value(std::get<Dict>(data_).Clone());
    case Type::LIST:
      return Value(std::get<List>(data_).Clone());
  }
  return Value();
}

std::optional<bool> Value::GetIfBool() const {
  if (!is_bool()) {
    return std::nullopt;
  }
  return std::get<bool>(data_);
}

std::optional<int> Value::GetIfInt() const {
  if (!is_int()) {
    return std::nullopt;
  }
  return std::get<int>(data_);
}

std::optional<double> Value::GetIfDouble() const {
  // An integer is widened rather than refused, so 3 reads as 3.0; a double holds any 32-bit
  // integer exactly. GetIfInt does not do the reverse: a stored 3.0 yields nothing there.
  if (is_int()) {
    return static_cast<double>(std::get<int>(data_));
  }
  if (!is_double()) {
    return std::nullopt;
  }
  return std::get<DoubleStorage>(data_).value;
}

// get_if returns nullptr for another alternative. The pointer aims into this value's own storage,
// so it must not be used after the value is assigned to or destroyed.
const std::string* Value::GetIfString() const {
  return std::get_if<std::string>(&data_);
}
std::string* Value::GetIfString() {
  return std::get_if<std::string>(&data_);
}
const Value::BlobStorage* Value::GetIfBlob() const {
  return std::get_if<BlobStorage>(&data_);
}
const Value::Dict* Value::GetIfDict() const {
  return std::get_if<Dict>(&data_);
}
Value::Dict* Value::GetIfDict() {
  return std::get_if<Dict>(&data_);
}
const Value::List* Value::GetIfList() const {
  return std::get_if<List>(&data_);
}
Value::List* Value::GetIfList() {
  return std::get_if<List>(&data_);
}

bool Value::GetBool() const {
  // The CHECK comes before std::get so that a wrong type is reported by name rather than as a
  // variant exception. The other Get accessors follow the same pattern.
  CHECK(is_bool()) << "value is " << GetTypeName(type());
  return std::get<bool>(data_);
}

int Value::GetInt() const {
  CHECK(is_int()) << "value is " << GetTypeName(type());
  return std::get<int>(data_);
}

double Value::GetDouble() const {
  // Goes through GetIfDouble so that the acceptance of integers is decided in one place.
  std::optional<double> result = GetIfDouble();
  CHECK(result.has_value()) << "value is " << GetTypeName(type());
  return *result;
}

const std::string& Value::GetString() const {
  CHECK(is_string()) << "value is " << GetTypeName(type());
  return std::get<std::string>(data_);
}

std::string& Value::GetString() {
  CHECK(is_string()) << "value is " << GetTypeName(type());
  return std::get<std::string>(data_);
}

const Value::BlobStorage& Value::GetBlob() const {
  CHECK(is_blob()) << "value is " << GetTypeName(type());
  return std::get<BlobStorage>(data_);
}

const Value::Dict& Value::GetDict() const {
  CHECK(is_dict()) << "value is " << GetTypeName(type());
  return std::get<Dict>(data_);
}

Value::Dict& Value::GetDict() {
  CHECK(is_dict()) << "value is " << GetTypeName(type());
  return std::get<Dict>(data_);
}

const Value::List& Value::GetList() const {
  CHECK(is_list()) << "value is " << GetTypeName(type());
  return std::get<List>(data_);
}

Value::List& Value::GetList() {
  CHECK(is_list()) << "value is " << GetTypeName(type());
  return std::get<List>(data_);
}

std::string Value::TakeString() && {
  // Inside the method *this is an lvalue, so the non-const GetString is chosen and its reference
  // can be moved from. The value stays a string afterwards, with moved-out content; TakeDict and
  // TakeList work alike.
  return std::move(GetString());
}
Value::Dict Value::TakeDict() && {
  return std::move(GetDict());
}
Value::List Value::TakeList() && {
  return std::move(GetList());
}

std::string Value::DebugString() const {
  return PrettyJson(*this);
}

bool operator==(const Value& a, const Value& b) {
  // Must come first: it makes the CHECKs in the accessors below hold, and it keeps integer 1 apart
  // from double 1.0, which GetDouble alone would treat as equal.
  if (a.type() != b.type()) {
    return false;
  }
  switch (a.type()) {
    case Value::Type::NONE:
      return true;
    case Value::Type::BOOLEAN:
      return a.GetBool() == b.GetBool();
    case Value::Type::INTEGER:
      return a.GetInt() == b.GetInt();
    case Value::Type::DOUBLE:
      return a.GetDouble() == b.GetDouble();
    case Value::Type::STRING:
      return a.GetString() == b.GetString();
    case Value::Type::BINARY:
      return a.GetBlob() == b.GetBlob();
    case Value::Type::DICT:
      return a.GetDict() == b.GetDict();
    case Value::Type::LIST:
      return a.GetList() == b.GetList();
  }
  return false;
}

// ---- Value::Dict ----

// One allocation for |capacity| members: the header, the index, then the
// members themselves. Removing one of them destroys it in place; the room
// goes with the block, when the dictionary is cleared or destroyed.
struct Value::Dict::NodeBlock {
  size_t capacity;

  static NodeBlock* Create(size_t capacity) {
    // The members start after the header plus capacity pointers. With both sizes multiples of the
    // member alignment, that start is aligned for whatever capacity is asked for. With 8-byte
    // sizes and pointers and a capacity of 3, the index starts at byte 8 and the first member at
    // byte 32.
    static_assert(sizeof(NodeBlock) % alignof(value_type) == 0);
    static_assert(sizeof(value_type*) % alignof(value_type) == 0);
    // Index entries and member slots are raw memory at this point. The caller constructs a member
    // in a slot, stores its address in the index and only then counts it in size_.
    void* memory =
        ::operator new(sizeof(NodeBlock) + capacity * sizeof(value_type*) +
                       capacity * sizeof(value_type));
    return new (memory) NodeBlock{capacity};
  }
  // Releases the memory only. Members still alive in the block must have been destroyed before.
  static void Free(NodeBlock* block) { ::operator delete(block); }

  // The index starts right behind the header, so this + 1 is its address.
  value_type** index() { return reinterpret_cast<value_type**>(this + 1); }
  void* slot(size_t i) {
    return reinterpret_cast<unsigned char*>(index() + capacity) +
           i * sizeof(value_type);
  }
  // Tells a member built in the block from one allocated by Set. The addresses are compared as
  // integers because ordering pointers from different allocations with < has no specified result.
  // The range is half open: the address just past the last slot does not count.
  bool Holds(const value_type* member) {
    const auto address = reinterpret_cast<uintptr_t>(member);
    const auto first = reinterpret_cast<uintptr_t>(slot(0));
    return address >= first && address < first + capacity * sizeof(value_type);
  }
};

Value::Dict::Dict() = default;

// The source is left as an empty dictionary with no index and no block, so its destructor frees
// nothing and it can be filled again. Members do not move in memory, so pointers to their values
// stay good under the new owner.
Value::Dict::Dict(Dict&& other) noexcept
    : index_(std::exchange(other.index_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      block_(std::exchange(other.block_, nullptr)) {}

Value::Dict& Value::Dict::operator=(Dict&& other) noexcept {
  // The old members go last: |other| may live inside one of them.
  Dict old(std::move(*this));
  index_ = std::exchange(other.index_, nullptr);
  size_ = std::exchange(other.size_, 0);
  capacity_ = std::exchange(other.capacity_, 0);
  block_ = std::exchange(other.block_, nullptr);
  return *this;
}

Value::Dict::~Dict() { clear(); }

Value::Dict Value::Dict::FromMembers(
    std::span<std::pair<std::string_view, Value>> members) {
  // Compares keys alone, so that repeats count as equal and the stable sort keeps them in the
  // order they were given.
  const auto key_less = [](const auto& a, const auto& b) {
    return a.first < b.first;
  };
  // Text this system wrote comes sorted, without repeats.
  if (std::adjacent_find(members.begin(), members.end(),
                         [&](const auto& a, const auto& b) {
                           // Looks for a neighbour pair that is not strictly ascending. "a", "b",
                           // "c" has none and skips the sort; "b", "a" or "a", "a" leads to it.
                           return !key_less(a, b);
                         }) != members.end()) {
    std::stable_sort(members.begin(), members.end(), key_less);
  }
  // True when the next entry has the same key, so only the last of a run is kept. For b=1, a=2,
  // b=3 the sort gives a=2, b=1, b=3; b=1 is passed over and the dictionary holds a=2, b=3.
  const auto later_same_key = [&](size_t i) {
    return i + 1 < members.size() && members[i + 1].first == members[i].first;
  };
  // The distinct keys are counted beforehand because the block has a fixed number of slots and
  // cannot grow.
  size_t unique = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    if (!later_same_key(i)) ++unique;
  }
  Dict dict;
  if (unique == 0) return dict;
  dict.block_ = NodeBlock::Create(unique);
  dict.index_ = dict.block_->index();
  dict.capacity_ = unique;
  for (size_t i = 0; i < members.size(); ++i) {
    if (later_same_key(i)) continue;
    // The key text is copied, so the caller's views need to last only for this call. size_ goes up
    // after the construction: if that throws, the destructor of dict cleans up just the members
    // already finished.
    dict.index_[dict.size_] = new (dict.block_->slot(dict.size_))
        value_type(std::string(members[i].first), std::move(members[i].second));
    ++dict.size_;
  }
  return dict;
}

Value::Dict Value::Dict::Clone() const {
  Dict copy;
  if (empty()) return copy;
  // Sized by the members present, so room left by removals or by index growth is not carried over.
  // Iteration is in key order already, so no sort is needed. The copy has no spare entry: the
  // first new key makes InsertAt move its index out of the block.
  copy.block_ = NodeBlock::Create(size_);
  copy.index_ = copy.block_->index();
  copy.capacity_ = size_;
  for (const value_type& member : *this) {
    copy.index_[copy.size_] = new (copy.block_->slot(copy.size_))
        value_type(member.first, member.second.Clone());
    ++copy.size_;
  }
  return copy;
}

// The order matters: DestroyMember and FreeIndex both consult block_, so the block can be released
// only after them. An empty dictionary passes through as well, since deleting a null pointer does
// nothing.
void Value::Dict::clear() {
  for (size_t i = 0; i < size_; ++i) DestroyMember(index_[i]);
  FreeIndex();
  NodeBlock::Free(std::exchange(block_, nullptr));
  index_ = nullptr;
  size_ = capacity_ = 0;
}

Value::Dict::iterator Value::Dict::erase(const_iterator pos) {
  // The iterator becomes a position so that it can address the writable index. Erasing position 1
  // of 4 moves entries 2 and 3 to 1 and 2, and the result points at position 1, the former entry
  // 2, or end() if the last one went.
  const auto position = static_cast<size_t>(pos.slot_ - index_);
  value_type* member = index_[position];
  std::copy(index_ + position + 1, index_ + size_, index_ + position);
  --size_;
  // Destroyed only after its entry has left the index, so the index never refers to a dead member.
  // A slot in the block is not used again.
  DestroyMember(member);
  return iterator(index_ + position);
}

// Takes ownership of the member. The position must be the one LowerBound gives for its key, or the
// sort order that the binary search relies on is lost.
void Value::Dict::InsertAt(size_t position, value_type* member) {
  if (size_ == capacity_) {
    // Doubles the room with a minimum of 4: 0 becomes 4, then 8; a block built for 3 members goes
    // to 6. Only the pointers are copied, which is why members keep their addresses.
    const size_t capacity = std::max<size_t>(4, 2 * capacity_);
    auto** index = static_cast<value_type**>(
        ::operator new(capacity * sizeof(value_type*)));
    std::copy(index_, index_ + size_, index);
    // Must run before index_ is overwritten, as it frees what index_ points to, unless that is the
    // part of the block, which stays unused until the block goes.
    FreeIndex();
    index_ = index;
    capacity_ = capacity;
  }
  // Copies from the back because source and target overlap; going forwards would overwrite entries
  // not yet moved.
  std::copy_backward(index_ + position, index_ + size_, index_ + size_ + 1);
  index_[position] = member;
  ++size_;
}

void Value::Dict::DestroyMember(value_type* member) {
  // A member in the block gets only its destructor call, since its memory is no allocation of its
  // own. Passing it to delete would corrupt the heap, and skipping delete for the others would
  // leak them.
  if (block_ && block_->Holds(member)) {
    member->~value_type();
  } else {
    delete member;
  }
}

void Value::Dict::FreeIndex() {
  // An index inside the block is released with the block. index_ itself is left unchanged here, so
  // the caller has to set it anew.
  if (!block_ || index_ != block_->index()) ::operator delete(index_);
}

Value::Dict::iterator Value::Dict::LowerBound(std::string_view key) {
  // Keys often come in order (a dictionary built member by member): one
  // comparison with the last key settles that.
  if (size_ == 0 || index_[size_ - 1]->first < key) return end();
  // The last key is not below the key at this point, so the search finds an entry and does not
  // return end().
  return iterator(
      std::lower_bound(index_, index_ + size_, key,
                       [](const value_type* member, std::string_view k) {
                         return member->first < k;
                       }));
}

Value::Dict::iterator Value::Dict::Lookup(std::string_view key) {
  iterator it = LowerBound(key);
  // LowerBound may give the next larger key: with "a" and "c" present, "b" yields "c". Hence the
  // equality test, after the test for end(), which has no member to read.
  return it != end() && it->first == key ? it : end();
}

Value::Dict::const_iterator Value::Dict::Lookup(std::string_view key) const {
  // The cast is harmless because the non-const Lookup changes nothing; the result converts to a
  // const_iterator.
  return const_cast<Dict*>(this)->Lookup(key);
}

bool Value::Dict::contains(std::string_view key) const {
  return Lookup(key) != end();
}

const Value* Value::Dict::Find(std::string_view key) const {
  const_iterator it = Lookup(key);
  return it == end() ? nullptr : &it->second;
}

Value* Value::Dict::Find(std::string_view key) {
  iterator it = Lookup(key);
  return it == end() ? nullptr : &it->second;
}

std::optional<bool> Value::Dict::FindBool(std::string_view key) const {
  const Value* v = Find(key);
  // A missing key and a value of another type give the same result here and in the other typed
  // finders; use Find to tell them apart.
  return v ? v->GetIfBool() : std::nullopt;
}

std::optional<int> Value::Dict::FindInt(std::string_view key) const {
  const Value* v = Find(key);
  return v ? v->GetIfInt() : std::nullopt;
}

std::optional<double> Value::Dict::FindDouble(std::string_view key) const {
  const Value* v = Find(key);
  return v ? v->GetIfDouble() : std::nullopt;
}

const std::string* Value::Dict::FindString(std::string_view key) const {
  const Value* v = Find(key);
  return v ? v->GetIfString() : nullptr;
}

std::string* Value::Dict::FindString(std::string_view key) {
  Value* v = Find(key);
  return v ? v->GetIfString() : nullptr;
}

const Value::BlobStorage* Value::Dict::FindBlob(std::string_view key) const {
  const Value* v = Find(key);
  return v ? v->GetIfBlob() : nullptr;
}

const Value::Dict* Value::Dict::FindDict(std::string_view key) const {
  const Value* v = Find(key);
  return v ? v->GetIfDict() : nullptr;
}

Value::Dict* Value::Dict::FindDict(std::string_view key) {
  Value* v = Find(key);
  return v ? v->GetIfDict() : nullptr;
}

const Value::List* Value::Dict::FindList(std::string_view key) const {
  const Value* v = Find(key);
  return v ? v->GetIfList() : nullptr;
}

Value::List* Value::Dict::FindList(std::string_view key) {
  Value* v = Find(key);
  return v ? v->GetIfList() : nullptr;
}

Value* Value::Dict::Set(std::string_view key, Value&& value) {
  iterator it = LowerBound(key);
  if (it != end() && it->first == key) {
    // The member and its key stay in place and only the value is exchanged, so earlier pointers to
    // this value now see the new one. The assignment copes with a source inside the old value.
    it->second = std::move(value);
    return &it->second;
  }
  // The node is made before the index may move.
  auto* member = new value_type(std::string(key), std::move(value));
  // The iterator is turned into a position because InsertAt may replace the index array. In an
  // empty dictionary both pointers are null and the position is 0.
  InsertAt(static_cast<size_t>(it.slot_ - index_), member);
  return &member->second;
}

Value* Value::Dict::Set(std::string_view key, bool value) {
  // The typed overloads only wrap their argument; search, replacement and ordering stay in the
  // Value overload.
  return Set(key, Value(value));
}
Value* Value::Dict::Set(std::string_view key, int value) {
  return Set(key, Value(value));
}
Value* Value::Dict::Set(std::string_view key, double value) {
  return Set(key, Value(value));
}
Value* Value::Dict::Set(std::string_view key, std::string_view value) {
  return Set(key, Value(value));
}
Value* Value::Dict::Set(std::string_view key, const char* value) {
  return Set(key, Value(value));
}
Value* Value::Dict::Set(std::string_view key, std::string&& value) {
  return Set(key, Value(std::move(value)));
}
Value* Value::Dict::Set(std::string_view key, BlobStorage&& value) {
  return Set(key, Value(std::move(value)));
}
Value* Value::Dict::Set(std::string_view key, Dict&& value) {
  return Set(key, Value(std::move(value)));
}
Value* Value::Dict::Set(std::string_view key, List&& value) {
  return Set(key, Value(std::move(value)));
}

bool Value::Dict::Remove(std::string_view key) {
  iterator it = Lookup(key);
  if (it == end()) {
    return false;
  }
  erase(it);
  return true;
}

std::optional<Value> Value::Dict::Extract(std::string_view key) {
  iterator it = Lookup(key);
  if (it == end()) {
    return std::nullopt;
  }
  // Taken out first, because erase destroys the member together with its value.
  Value value = std::move(it->second);
  erase(it);
  return value;
}

const Value* Value::Dict::FindByDottedPath(std::string_view path) const {
  const Dict* dict = this;
  while (true) {
    // For "a.b" on {"a": {"b": 7}} the first round finds "a" with the rest "b" and steps into the
    // inner dictionary; the second has no rest and returns 7. A key that itself contains "."
    // cannot be reached this way, and an empty path looks up the empty key.
    auto [key, rest] = SplitFirst(path);
    const Value* value = dict->Find(key);
    if (!value || !rest) {
      return value;
    }
    dict = value->GetIfDict();
    // A value that is not a dictionary but has path left to go counts as not found.
    if (!dict) {
      return nullptr;
    }
    path = *rest;
  }
}

Value* Value::Dict::FindByDottedPath(std::string_view path) {
  // as_const selects the const overload; without it this method would call itself for ever.
  // Casting const away is fine, as the value belongs to this non-const dictionary.
  return const_cast<Value*>(std::as_const(*this).FindByDottedPath(path));
}

std::optional<bool> Value::Dict::FindBoolByDottedPath(
    std::string_view path) const {
  const Value* v = FindByDottedPath(path);
  return v ? v->GetIfBool() : std::nullopt;
}

std::optional<int> Value::Dict::FindIntByDottedPath(
    std::string_view path) const {
  const Value* v = FindByDottedPath(path);
  return v ? v->GetIfInt() : std::nullopt;
}

std::optional<double> Value::Dict::FindDoubleByDottedPath(
    std::string_view path) const {
  const Value* v = FindByDottedPath(path);
  return v ? v->GetIfDouble() : std::nullopt;
}

const std::string* Value::Dict::FindStringByDottedPath(
    std::string_view path) const {
  const Value* v = FindByDottedPath(path);
  return v ? v->GetIfString() : nullptr;
}

std::string* Value::Dict::FindStringByDottedPath(std::string_view path) {
  Value* v = FindByDottedPath(path);
  return v ? v->GetIfString() : nullptr;
}

const Value::BlobStorage* Value::Dict::FindBlobByDottedPath(
    std::string_view path) const {
  const Value* v = FindByDottedPath(path);
  return v ? v->GetIfBlob() : nullptr;
}

const Value::Dict* Value::Dict::FindDictByDottedPath(
    std::string_view path) const {
  const Value* v = FindByDottedPath(path);
  return v ? v->GetIfDict() : nullptr;
}

Value::Dict* Value::Dict::FindDictByDottedPath(std::string_view path) {
  Value* v = FindByDottedPath(path);
  return v ? v->GetIfDict() : nullptr;
}

const Value::List* Value::Dict::FindListByDottedPath(
    std::string_view path) const {
  const Value* v = FindByDottedPath(path);
  return v ? v->GetIfList() : nullptr;
}

Value::List* Value::Dict::FindListByDottedPath(std::string_view path) {
  Value* v = FindByDottedPath(path);
  return v ? v->GetIfList() : nullptr;
}

Value* Value::Dict::SetByDottedPath(std::string_view path, Value&& value) {
  // Returns before the move, so the caller still has its value when the path is empty.
  if (path.empty()) {
    return nullptr;
  }
  // |value| may live in a member that the path replaces on its way: take it
  // out before anything goes.
  Value taken = std::move(value);
  Dict* dict = this;
  while (true) {
    auto [key, rest] = SplitFirst(path);
    if (!rest) {
      return dict->Set(key, std::move(taken));
    }
    Value* next = dict->Find(key);
    // Setting "a.b" to 5 on {"a": 1} replaces the integer with an empty dictionary and ends as
    // {"a": {"b": 5}}. An existing dictionary is kept with its other members.
    if (!next || !next->is_dict()) {
      next = dict->Set(key, Dict());
    }
    dict = &next->GetDict();
    path = *rest;
  }
}

bool Value::Dict::RemoveByDottedPath(std::string_view path) {
  return ExtractByDottedPath(path).has_value();
}

std::optional<Value> Value::Dict::ExtractByDottedPath(std::string_view path) {
  // Recursive, unlike the finders, because the way back up is needed to remove dictionaries that
  // have become empty.
  auto [key, rest] = SplitFirst(path);
  if (!rest) {
    return Extract(key);
  }
  iterator it = Lookup(key);
  if (it == end() || !it->second.is_dict()) {
    return std::nullopt;
  }
  Dict& inner = it->second.GetDict();
  // Changes only the inner dictionary, not this one's index, so the iterator is still good for the
  // erase below.
  std::optional<Value> extracted = inner.ExtractByDottedPath(*rest);
  // Extracting "a.b" from {"a": {"b": 1}} also removes "a". When nothing was extracted, an inner
  // dictionary that was already empty stays.
  if (extracted && inner.empty()) {
    erase(it);
  }
  return extracted;
}

std::string Value::Dict::DebugString() const {
  return PrettyJson(*this);
}

bool operator==(const Value::Dict& a, const Value::Dict& b) {
  // Both sides are sorted by key, so a walk in step is enough, and the order in which members were
  // set has no effect. Passing both ends makes dictionaries of different size unequal.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const auto& x, const auto& y) {
                      return x.first == y.first && x.second == y.second;
                    });
}

// ---- Value::List ----

Value::List::List() = default;
// The vector's buffer changes hands, so elements keep their addresses under the new list.
Value::List::List(List&&) noexcept = default;
Value::List& Value::List::operator=(List&&) noexcept = default;
Value::List::~List() = default;

Value& Value::List::front() {
  // front() and back() of an empty vector are undefined, so the CHECK has to come before them.
  CHECK(!storage_.empty());
  return storage_.front();
}
const Value& Value::List::front() const {
  CHECK(!storage_.empty());
  return storage_.front();
}
Value& Value::List::back() {
  CHECK(!storage_.empty());
  return storage_.back();
}
const Value& Value::List::back() const {
  CHECK(!storage_.empty());
  return storage_.back();
}

const Value& Value::List::operator[](size_t index) const {
  CHECK_LT(index, storage_.size());
  return storage_[index];
}

Value& Value::List::operator[](size_t index) {
  CHECK_LT(index, storage_.size());
  return storage_[index];
}

size_t Value::List::EraseValue(const Value& value) {
  // Uses the operator== of Value, so the type counts: erasing integer 1 leaves a double 1.0 in
  // place. The remaining elements keep their order.
  return std::erase(storage_, value);
}

Value::List Value::List::Clone() const {
  List copy;
  copy.storage_.reserve(storage_.size());
  for (const Value& value : storage_) {
    copy.storage_.push_back(value.Clone());
  }
  return copy;
}

bool Value::List::contains(const Value& value) const {
  return std::find(storage_.begin(), storage_.end(), value) != storage_.end();
}

void Value::List::Append(Value&& value) {
  // May move the elements to a larger buffer, so pointers and references to them do not survive an
  // append, unlike those to dictionary members.
  storage_.push_back(std::move(value));
}
void Value::List::Append(bool value) {
  // Value's constructors are explicit, and emplace_back calls the one for this type directly.
  storage_.emplace_back(value);
}
void Value::List::Append(int value) {
  storage_.emplace_back(value);
}
void Value::List::Append(double value) {
  storage_.emplace_back(value);
}
void Value::List::Append(std::string_view value) {
  storage_.emplace_back(value);
}
void Value::List::Append(const char* value) {
  storage_.emplace_back(value);
}
void Value::List::Append(std::string&& value) {
  storage_.emplace_back(std::move(value));
}
void Value::List::Append(BlobStorage&& value) {
  storage_.emplace_back(std::move(value));
}
void Value::List::Append(Dict&& value) {
  storage_.emplace_back(std::move(value));
}
void Value::List::Append(List&& value) {
  // The list becomes a single nested element; its elements are not joined to this list.
  storage_.emplace_back(std::move(value));
}

Value::List::iterator Value::List::Insert(const_iterator pos, Value&& value) {
  // |value| may be an element of this list, which the insertion shifts.
  Value taken(std::move(value));
  // Returns the position of the new element; pos must not be used afterwards. If the source was an
  // element, it remains in the list with moved-out content, so the size still grows by one.
  return storage_.insert(pos, std::move(taken));
}

std::string Value::List::DebugString() const {
  return PrettyJson(*this);
}

bool operator==(const Value::List& a, const Value::List& b) {
  // The vectors compare sizes first, then elements in order, so the same values in another order
  // are unequal.
  return a.storage_ == b.storage_;
}

std::ostream& operator<<(std::ostream& out, const Value& value) {
  return out << value.DebugString();
}

std::ostream& operator<<(std::ostream& out, const Value::Dict& dict) {
  return out << dict.DebugString();
}

std::ostream& operator<<(std::ostream& out, const Value::List& list) {
  return out << list.DebugString();
}

std::ostream& operator<<(std::ostream& out, Value::Type type) {
  // An enum class has no stream output of its own, so printing a Type needs this overload.
  return out << Value::GetTypeName(type);
}

}  // namespace base
