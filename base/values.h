// base::Value: a JSON-like value (none, boolean, 32-bit integer, double,
// string, binary, dictionary, list), with Value::Dict (sorted by key) and
// Value::List as the two container types.
#ifndef BASE_VALUES_H_
#define BASE_VALUES_H_

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace base {

class Value {
 public:
  enum class Type : unsigned char {
    NONE = 0,
    BOOLEAN,
    INTEGER,
    DOUBLE,
    STRING,
    BINARY,
    DICT,
    LIST,
  };

  using BlobStorage = std::vector<uint8_t>;

  class List;

  // A dictionary: string keys to values, iterated in ascending byte order of
  // the keys. Keys are taken as they are; only the *ByDottedPath functions
  // split a path at ".".
  //
  // Each member stays where it is while others come and go (as in a
  // node-based map): pointers to a member's value hold until that member is
  // removed or the dictionary destroyed; iterators hold until the next
  // change of the dictionary.
  //
  // Cost: the members are indexed by one array sorted by key. Lookups are a
  // binary search; Set of a key above all present ones (members added in
  // key order) is one comparison and an append. Set of a new key that sorts
  // before present ones, and every removal (erase, Remove, Extract), move
  // the index entries after it: members set in reverse key order, or
  // removed from the front one by one, take time in the square of their
  // count (160,000 members: 1.5 s against 0.03 s in key order, release
  // build). So a dictionary whose keys come in an order chosen elsewhere (a
  // file, a peer) is built with FromMembers, never member by member.
  class Dict {
   public:
    using value_type = std::pair<const std::string, Value>;

    template <typename Member>
    class Iterator {
     public:
      using iterator_category = std::bidirectional_iterator_tag;
      using value_type = std::remove_const_t<Member>;
      using difference_type = std::ptrdiff_t;
      using pointer = Member*;
      using reference = Member&;

      Iterator() = default;
      // An iterator converts to a const_iterator.
      template <typename Other>
        requires(std::is_const_v<Member> && !std::is_const_v<Other>)
      Iterator(const Iterator<Other>& other)  // NOLINT: implicit
          : slot_(other.slot_) {}

      reference operator*() const { return **slot_; }
      pointer operator->() const { return *slot_; }
      Iterator& operator++() {
        ++slot_;
        return *this;
      }
      Iterator operator++(int) { return Iterator(slot_++); }
      Iterator& operator--() {
        --slot_;
        return *this;
      }
      Iterator operator--(int) { return Iterator(slot_--); }
      friend bool operator==(const Iterator& a, const Iterator& b) {
        return a.slot_ == b.slot_;
      }

     private:
      friend class Dict;
      template <typename>
      friend class Iterator;
      explicit Iterator(Dict::value_type* const* slot) : slot_(slot) {}

      Dict::value_type* const* slot_ = nullptr;
    };
    using iterator = Iterator<value_type>;
    using const_iterator = Iterator<const value_type>;

    Dict();
    Dict(Dict&&) noexcept;
    Dict& operator=(Dict&&) noexcept;
    Dict(const Dict&) = delete;
    Dict& operator=(const Dict&) = delete;
    ~Dict();

    // For code that has all the members at hand (the JSON reader, an
    // incoming mojo value): they are stored with one allocation for all, in
    // time n log n whatever their order. Of repeated keys the last counts.
    // The values are moved out of |members|, which may be reordered.
    static Dict FromMembers(
        std::span<std::pair<std::string_view, Value>> members);

    bool empty() const { return size_ == 0; }
    size_t size() const { return size_; }
    iterator begin() { return iterator(index_); }
    iterator end() { return iterator(index_ + size_); }
    const_iterator begin() const { return const_iterator(index_); }
    const_iterator end() const { return const_iterator(index_ + size_); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }
    void clear();
    // Returns the member after the removed one. Moves the index entries
    // after it (see the cost above): to empty a dictionary, clear() it.
    iterator erase(const_iterator pos);

    Dict Clone() const;
    bool contains(std::string_view key) const;

    // Direct members. The typed finders return nothing when the key is
    // missing or holds another type; FindDouble also accepts an integer.
    const Value* Find(std::string_view key) const;
    Value* Find(std::string_view key);
    std::optional<bool> FindBool(std::string_view key) const;
    std::optional<int> FindInt(std::string_view key) const;
    std::optional<double> FindDouble(std::string_view key) const;
    const std::string* FindString(std::string_view key) const;
    std::string* FindString(std::string_view key);
    const BlobStorage* FindBlob(std::string_view key) const;
    const Dict* FindDict(std::string_view key) const;
    Dict* FindDict(std::string_view key);
    const List* FindList(std::string_view key) const;
    List* FindList(std::string_view key);

    // Stores the value under the key, replacing an earlier one; returns the
    // stored value. A new key below present ones moves the index entries
    // after it (see the cost above).
    Value* Set(std::string_view key, Value&& value);
    Value* Set(std::string_view key, bool value);
    Value* Set(std::string_view key, int value);
    Value* Set(std::string_view key, double value);
    Value* Set(std::string_view key, std::string_view value);
    Value* Set(std::string_view key, const char* value);
    Value* Set(std::string_view key, std::string&& value);
    Value* Set(std::string_view key, BlobStorage&& value);
    Value* Set(std::string_view key, Dict&& value);
    Value* Set(std::string_view key, List&& value);
    template <typename T>
    Value* Set(std::string_view key, const T* value) = delete;

    bool Remove(std::string_view key);
    std::optional<Value> Extract(std::string_view key);

    // Paths such as "a.b.c" walk through inner dictionaries.
    const Value* FindByDottedPath(std::string_view path) const;
    Value* FindByDottedPath(std::string_view path);
    std::optional<bool> FindBoolByDottedPath(std::string_view path) const;
    std::optional<int> FindIntByDottedPath(std::string_view path) const;
    std::optional<double> FindDoubleByDottedPath(std::string_view path) const;
    const std::string* FindStringByDottedPath(std::string_view path) const;
    std::string* FindStringByDottedPath(std::string_view path);
    const BlobStorage* FindBlobByDottedPath(std::string_view path) const;
    const Dict* FindDictByDottedPath(std::string_view path) const;
    Dict* FindDictByDottedPath(std::string_view path);
    const List* FindListByDottedPath(std::string_view path) const;
    List* FindListByDottedPath(std::string_view path);

    // Creates the inner dictionaries along the path, replacing any value of
    // another type that is in the way. Returns the stored value, or nullptr
    // for an empty path.
    Value* SetByDottedPath(std::string_view path, Value&& value);
    template <typename T>
    Value* SetByDottedPath(std::string_view path, T&& value) {
      return SetByDottedPath(path, Value(std::forward<T>(value)));
    }

    // Removes the value at the path; inner dictionaries left empty by the
    // removal are removed too, up the path.
    bool RemoveByDottedPath(std::string_view path);
    std::optional<Value> ExtractByDottedPath(std::string_view path);

    std::string DebugString() const;

    friend bool operator==(const Dict& a, const Dict& b);
    friend bool operator!=(const Dict& a, const Dict& b) { return !(a == b); }

   private:
    // Members built together (by FromMembers or Clone) share one block with
    // their index.
    struct NodeBlock;

    // The first member whose key is not below |key|.
    iterator LowerBound(std::string_view key);
    iterator Lookup(std::string_view key);
    const_iterator Lookup(std::string_view key) const;
    void InsertAt(size_t position, value_type* member);
    void DestroyMember(value_type* member);
    void FreeIndex();

    // The members sorted by key: size_ used of capacity_ entries, in block_
    // or (once it had to grow) an array of its own.
    value_type** index_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
    NodeBlock* block_ = nullptr;
  };

  class List {
   public:
    using Storage = std::vector<Value>;
    using iterator = Storage::iterator;
    using const_iterator = Storage::const_iterator;
    using value_type = Value;

    List();
    List(List&&) noexcept;
    List& operator=(List&&) noexcept;
    List(const List&) = delete;
    List& operator=(const List&) = delete;
    ~List();

    bool empty() const { return storage_.empty(); }
    size_t size() const { return storage_.size(); }
    iterator begin() { return storage_.begin(); }
    iterator end() { return storage_.end(); }
    const_iterator begin() const { return storage_.begin(); }
    const_iterator end() const { return storage_.end(); }
    const_iterator cbegin() const { return storage_.cbegin(); }
    const_iterator cend() const { return storage_.cend(); }
    Value& front();
    const Value& front() const;
    Value& back();
    const Value& back() const;
    void reserve(size_t capacity) { storage_.reserve(capacity); }
    void clear() { storage_.clear(); }

    // Index must be in range (checked).
    const Value& operator[](size_t index) const;
    Value& operator[](size_t index);

    iterator erase(iterator pos) { return storage_.erase(pos); }
    iterator erase(const_iterator pos) { return storage_.erase(pos); }
    iterator erase(iterator first, iterator last) {
      return storage_.erase(first, last);
    }
    // Removes every element equal to the value; returns how many.
    size_t EraseValue(const Value& value);

    List Clone() const;
    bool contains(const Value& value) const;

    void Append(Value&& value);
    void Append(bool value);
    void Append(int value);
    void Append(double value);
    void Append(std::string_view value);
    void Append(const char* value);
    void Append(std::string&& value);
    void Append(BlobStorage&& value);
    void Append(Dict&& value);
    void Append(List&& value);
    template <typename T>
    void Append(const T* value) = delete;
    // |value| may be an element of this list.
    iterator Insert(const_iterator pos, Value&& value);

    std::string DebugString() const;

    friend bool operator==(const List& a, const List& b);
    friend bool operator!=(const List& a, const List& b) { return !(a == b); }

   private:
    Storage storage_;
  };

  // "null", "boolean", "integer", "double", "string", "binary",
  // "dictionary", "list".
  static const char* GetTypeName(Type type);

  Value();
  explicit Value(Type type);
  explicit Value(bool value);
  explicit Value(int value);
  // Non-finite doubles are stored as 0.0: JSON cannot hold them.
  explicit Value(double value);
  explicit Value(std::string_view value);
  explicit Value(const char* value);
  explicit Value(std::string&& value);
  explicit Value(BlobStorage&& value);
  explicit Value(Dict&& value);
  explicit Value(List&& value);
  // Pointers other than const char* must not silently become booleans.
  template <typename T>
  explicit Value(const T* value) = delete;

  Value(Value&&) noexcept;
  // The source may be a part of this value (a member of its dictionary, an
  // element of its list): it is taken out before the old content goes.
  Value& operator=(Value&&) noexcept;
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  ~Value();

  Value Clone() const;

  Type type() const { return static_cast<Type>(data_.index()); }
  bool is_none() const { return type() == Type::NONE; }
  bool is_bool() const { return type() == Type::BOOLEAN; }
  bool is_int() const { return type() == Type::INTEGER; }
  bool is_double() const { return type() == Type::DOUBLE; }
  bool is_string() const { return type() == Type::STRING; }
  bool is_blob() const { return type() == Type::BINARY; }
  bool is_dict() const { return type() == Type::DICT; }
  bool is_list() const { return type() == Type::LIST; }

  // Nothing (or nullptr) when the value has another type; GetIfDouble also
  // accepts an integer.
  std::optional<bool> GetIfBool() const;
  std::optional<int> GetIfInt() const;
  std::optional<double> GetIfDouble() const;
  const std::string* GetIfString() const;
  std::string* GetIfString();
  const BlobStorage* GetIfBlob() const;
  const Dict* GetIfDict() const;
  Dict* GetIfDict();
  const List* GetIfList() const;
  List* GetIfList();

  // The value must have the type (checked); GetDouble accepts an integer.
  bool GetBool() const;
  int GetInt() const;
  double GetDouble() const;
  const std::string& GetString() const;
  std::string& GetString();
  const BlobStorage& GetBlob() const;
  const Dict& GetDict() const;
  Dict& GetDict();
  const List& GetList() const;
  List& GetList();

  // Moves the content out (checked type).
  std::string TakeString() &&;
  Dict TakeDict() &&;
  List TakeList() &&;

  // Pretty-printed JSON, for logs and test output.
  std::string DebugString() const;

  // Values of different types are never equal (an integer 1 is not the
  // double 1.0).
  friend bool operator==(const Value& a, const Value& b);
  friend bool operator!=(const Value& a, const Value& b) { return !(a == b); }

 private:
  // Keeps the variant index equal to Type.
  struct DoubleStorage {
    double value;
  };
  std::variant<std::monostate,
               bool,
               int,
               DoubleStorage,
               std::string,
               BlobStorage,
               Dict,
               List>
      data_;
};

std::ostream& operator<<(std::ostream& out, const Value& value);
std::ostream& operator<<(std::ostream& out, const Value::Dict& dict);
std::ostream& operator<<(std::ostream& out, const Value::List& list);
std::ostream& operator<<(std::ostream& out, Value::Type type);

}  // namespace base

#endif  // BASE_VALUES_H_
