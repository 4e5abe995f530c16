// A POSIX path held as text, with purely textual operations (nothing here
// touches the file system). "/" is the separator; a path that starts with
// exactly two separators keeps them (an alternate root).

#ifndef BASE_FILES_FILE_PATH_H_
#define BASE_FILES_FILE_PATH_H_

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace base {

class FilePath {
 public:
  using StringType = std::string;
  using CharType = char;
  using StringPieceType = std::string_view;

  static constexpr char kSeparators[] = "/";
  static constexpr size_t kSeparatorsLength = 1;
  static constexpr char kCurrentDirectory[] = ".";
  static constexpr char kParentDirectory[] = "..";
  static constexpr char kExtensionSeparator = '.';

  FilePath() = default;
  // Text after an embedded NUL is dropped.
  explicit FilePath(StringPieceType path);
  FilePath(const FilePath&) = default;
  FilePath(FilePath&&) noexcept = default;
  FilePath& operator=(const FilePath&) = default;
  FilePath& operator=(FilePath&&) noexcept = default;
  ~FilePath() = default;

  bool operator==(const FilePath& that) const { return path_ == that.path_; }
  bool operator!=(const FilePath& that) const { return path_ != that.path_; }
  bool operator<(const FilePath& that) const { return path_ < that.path_; }

  static bool IsSeparator(char c) { return c == '/'; }

  const StringType& value() const { return path_; }
  bool empty() const { return path_.empty(); }
  void clear() { path_.clear(); }

  // The path split at separators; the root "/" (or "//") is the first
  // component of an absolute path. "a/./b" gives {"a", ".", "b"}.
  std::vector<StringType> GetComponents() const;

  // Whether this path's components are a proper prefix of |child|'s.
  bool IsParent(const FilePath& child) const;
  // When this is a parent of |child|, appends to |*path| the components of
  // |child| after it and returns true. |path| may be null.
  bool AppendRelativePath(const FilePath& child, FilePath* path) const;

  // "/a/b/" -> "/a"; "b" -> "."; "/" -> "/".
  [[nodiscard]] FilePath DirName() const;
  // "/a/b/" -> "b"; "/" -> "/".
  [[nodiscard]] FilePath BaseName() const;

  // The extension of the base name with its leading ".", or "". For a
  // common compressed second extension (".gz", ".xz", ".bz2", ".z", ".bz",
  // any case) the part before it joins in when it is 1 to 4 characters:
  // "a.tar.gz" -> ".tar.gz", but "a.toolong.gz" -> ".gz". Also
  // "a.user.js" -> ".user.js". "." and ".." have none.
  [[nodiscard]] StringType Extension() const;
  // Only the part after the last ".": "a.tar.gz" -> ".gz".
  [[nodiscard]] StringType FinalExtension() const;
  [[nodiscard]] FilePath RemoveExtension() const;
  [[nodiscard]] FilePath RemoveFinalExtension() const;
  // "a.txt" + "-x" -> "a-x.txt". Empty for an empty, "." or ".." base name.
  [[nodiscard]] FilePath InsertBeforeExtension(StringPieceType suffix) const;
  // Adds ".ext" (the dot is optional in |extension|). Empty for an empty,
  // "." or ".." base name; unchanged for "" or ".".
  [[nodiscard]] FilePath AddExtension(StringPieceType extension) const;
  // Replaces the extension as Extension() sees it; "" or "." removes it.
  [[nodiscard]] FilePath ReplaceExtension(StringPieceType extension) const;
  bool MatchesExtension(StringPieceType extension) const;
  bool MatchesFinalExtension(StringPieceType extension) const;

  // Joins with one separator. Appending to "." gives the component alone;
  // an empty component leaves the path unchanged (trailing separators
  // stripped). A component is text, never re-rooted: "a" + "/b" is "a//b".
  [[nodiscard]] FilePath Append(StringPieceType component) const;
  [[nodiscard]] FilePath Append(const FilePath& component) const;
  [[nodiscard]] FilePath AppendASCII(std::string_view component) const;

  bool IsAbsolute() const;
  bool EndsWithSeparator() const;
  [[nodiscard]] FilePath AsEndingWithSeparator() const;
  [[nodiscard]] FilePath StripTrailingSeparators() const;

  // Whether any component is ".." (or, as some systems read it, only dots
  // and white space with ".." in it, such as ".. ").
  bool ReferencesParent() const;

  std::string MaybeAsASCII() const;
  std::string AsUTF8Unsafe() const { return path_; }
  static FilePath FromUTF8Unsafe(std::string_view utf8) {
    return FilePath(utf8);
  }
  static FilePath FromASCII(std::string_view ascii) { return FilePath(ascii); }

 private:
  void StripTrailingSeparatorsInternal();

  StringType path_;
};

std::ostream& operator<<(std::ostream& out, const FilePath& path);

}  // namespace base

template <>
struct std::hash<base::FilePath> {
  size_t operator()(const base::FilePath& path) const noexcept {
    return std::hash<std::string>()(path.value());
  }
};

#endif  // BASE_FILES_FILE_PATH_H_
