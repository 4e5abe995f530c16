#include "base/values.h"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "base/json/json_writer.h"
#include "base/logging.h"

namespace base {

namespace {

// Splits "a.b.c" into "a" and "b.c"; the rest is empty when there is no ".".
std::pair<std::string_view, std::optional<std::string_view>> SplitFirst(
    std::string_view path) {
  size_t dot = path.find('.');
  if (dot == std::string_view::npos) {
    return {path, std::nullopt};
  }
  return {path.substr(0, dot), path.substr(dot + 1)};
}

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
Value::Value(double value)
    : data_(DoubleStorage{std::isfinite(value) ? value : 0.0}) {}
Value::Value(std::string_view value) : data_(std::string(value)) {}
Value::Value(const char* value) : Value(std::string_view(value)) {}
Value::Value(std::string&& value) : data_(std::move(value)) {}
Value::Value(BlobStorage&& value) : data_(std::move(value)) {}
Value::Value(Dict&& value) : data_(std::move(value)) {}
Value::Value(List&& value) : data_(std::move(value)) {}
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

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
      return Value(std::string_view(std::get<std::string>(data_)));
    case Type::BINARY:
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
  if (is_int()) {
    return static_cast<double>(std::get<int>(data_));
  }
  if (!is_double()) {
    return std::nullopt;
  }
  return std::get<DoubleStorage>(data_).value;
}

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
  CHECK(is_bool()) << "value is " << GetTypeName(type());
  return std::get<bool>(data_);
}

int Value::GetInt() const {
  CHECK(is_int()) << "value is " << GetTypeName(type());
  return std::get<int>(data_);
}

double Value::GetDouble() const {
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

Value::Dict::Dict() = default;
Value::Dict::Dict(Dict&&) noexcept = default;
Value::Dict& Value::Dict::operator=(Dict&&) noexcept = default;
Value::Dict::~Dict() = default;

Value::Dict Value::Dict::Clone() const {
  Dict copy;
  for (const auto& [key, value] : storage_) {
    copy.storage_.emplace_hint(copy.storage_.end(), key, value.Clone());
  }
  return copy;
}

bool Value::Dict::contains(std::string_view key) const {
  return storage_.find(key) != storage_.end();
}

const Value* Value::Dict::Find(std::string_view key) const {
  auto it = storage_.find(key);
  return it == storage_.end() ? nullptr : &it->second;
}

Value* Value::Dict::Find(std::string_view key) {
  auto it = storage_.find(key);
  return it == storage_.end() ? nullptr : &it->second;
}

std::optional<bool> Value::Dict::FindBool(std::string_view key) const {
  const Value* v = Find(key);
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
  // Keys often come in order (parsing text this writer wrote): the hint
  // makes that an append after one comparison. A key already present
  // leaves |value| untouched, and it replaces the old value.
  const size_t size_before = storage_.size();
  auto it =
      storage_.try_emplace(storage_.end(), std::string(key), std::move(value));
  if (storage_.size() == size_before) it->second = std::move(value);
  return &it->second;
}

Value* Value::Dict::Set(std::string_view key, bool value) {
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
  auto it = storage_.find(key);
  if (it == storage_.end()) {
    return false;
  }
  storage_.erase(it);
  return true;
}

std::optional<Value> Value::Dict::Extract(std::string_view key) {
  auto it = storage_.find(key);
  if (it == storage_.end()) {
    return std::nullopt;
  }
  Value value = std::move(it->second);
  storage_.erase(it);
  return value;
}

const Value* Value::Dict::FindByDottedPath(std::string_view path) const {
  const Dict* dict = this;
  while (true) {
    auto [key, rest] = SplitFirst(path);
    const Value* value = dict->Find(key);
    if (!value || !rest) {
      return value;
    }
    dict = value->GetIfDict();
    if (!dict) {
      return nullptr;
    }
    path = *rest;
  }
}

Value* Value::Dict::FindByDottedPath(std::string_view path) {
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
  if (path.empty()) {
    return nullptr;
  }
  Dict* dict = this;
  while (true) {
    auto [key, rest] = SplitFirst(path);
    if (!rest) {
      return dict->Set(key, std::move(value));
    }
    Value* next = dict->Find(key);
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
  auto [key, rest] = SplitFirst(path);
  if (!rest) {
    return Extract(key);
  }
  auto it = storage_.find(key);
  if (it == storage_.end() || !it->second.is_dict()) {
    return std::nullopt;
  }
  Dict& inner = it->second.GetDict();
  std::optional<Value> extracted = inner.ExtractByDottedPath(*rest);
  if (extracted && inner.empty()) {
    storage_.erase(it);
  }
  return extracted;
}

std::string Value::Dict::DebugString() const {
  return PrettyJson(*this);
}

bool operator==(const Value::Dict& a, const Value::Dict& b) {
  return a.storage_ == b.storage_;
}

// ---- Value::List ----

Value::List::List() = default;
Value::List::List(List&&) noexcept = default;
Value::List& Value::List::operator=(List&&) noexcept = default;
Value::List::~List() = default;

Value& Value::List::front() {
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
  storage_.push_back(std::move(value));
}
void Value::List::Append(bool value) {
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
  storage_.emplace_back(std::move(value));
}

Value::List::iterator Value::List::Insert(const_iterator pos, Value&& value) {
  return storage_.insert(pos, std::move(value));
}

std::string Value::List::DebugString() const {
  return PrettyJson(*this);
}

bool operator==(const Value::List& a, const Value::List& b) {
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
  return out << Value::GetTypeName(type);
}

}  // namespace base
