// Splitting URL text into its components, without changing it.

#ifndef URL_URL_PARSE_H_
#define URL_URL_PARSE_H_

#include <cstdint>
#include <memory>
#include <string_view>

namespace url {

// A range of a URL text. A length of -1 means absent, 0 present and empty.
struct Component {
  Component() = default;
  Component(int32_t b, int32_t l) : begin(b), len(l) {}

  int32_t end() const { return begin + len; }
  bool is_valid() const { return len != -1; }
  bool is_nonempty() const { return len > 0; }
  void reset() {
    begin = 0;
    len = -1;
  }
  bool operator==(const Component&) const = default;

  int32_t begin = 0;
  int32_t len = -1;
};

inline Component MakeRange(int32_t begin, int32_t end) {
  return Component(begin, end - begin);
}

// The positions of the components of one URL text.
struct Parsed {
  enum ComponentType {
    SCHEME,
    USERNAME,
    PASSWORD,
    HOST,
    PORT,
    PATH,
    QUERY,
    REF,
    kComponentCount,
  };

  Parsed();
  Parsed(const Parsed& other);
  Parsed& operator=(const Parsed& other);
  Parsed(Parsed&&) noexcept;
  Parsed& operator=(Parsed&&) noexcept;
  ~Parsed();

  Component& component(ComponentType type);
  const Component& component(ComponentType type) const;

  // The parsed form of the inner URL of a "filesystem:" URL.
  const Parsed* inner_parsed() const { return inner.get(); }
  void set_inner_parsed(const Parsed& parsed) {
    inner = std::make_unique<Parsed>(parsed);
  }
  void clear_inner_parsed() { inner.reset(); }

  Component scheme;
  Component username;
  Component password;
  Component host;
  Component port;
  Component path;
  Component query;
  Component ref;
  // Tabs or newlines were removed from a text that holds a '<'.
  bool potentially_dangling_markup = false;
  std::unique_ptr<Parsed> inner;
};

// Port values that are not numbers.
inline constexpr int kPortUnspecified = -1;
inline constexpr int kPortInvalid = -2;

// The text before the first ':' (after skipping leading bytes below '!').
// False when there is no ':'.
bool ExtractScheme(std::string_view url, Component* scheme);

// Per-scheme splitting; |url| is the whole text.
void ParseStandardUrl(std::string_view url, Parsed* parsed);
void ParsePathUrl(std::string_view url, bool trim_path_end, Parsed* parsed);
void ParseFileUrl(std::string_view url, Parsed* parsed);
void ParseMailtoUrl(std::string_view url, Parsed* parsed);
// False when the inner URL is missing or of a scheme that cannot be nested.
bool ParseFileSystemUrl(std::string_view url, Parsed* parsed);

// The port number, kPortUnspecified for an absent or empty port, or
// kPortInvalid.
int ParsePort(std::string_view url, const Component& port);

// Splits |url| from |begin| into path, query and ref.
void ParsePathQueryRef(std::string_view url, int32_t begin, Parsed* parsed);

inline bool IsUrlSlash(char c) { return c == '/' || c == '\\'; }

}  // namespace url

#endif  // URL_URL_PARSE_H_
