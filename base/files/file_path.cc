/*
 * Splits, joins and edits paths as plain text, mostly by copying the path, trimming the copy's
 * trailing separators and cutting or extending it at a separator or dot. DirName and BaseName
 * carry much of the rest: GetComponents peels a path apart with them, and the parent tests compare
 * the resulting components. The extension methods consult the base name first, so that a dot in a
 * directory's name is not taken for an extension. Public methods leave the object as it was and
 * return new values; only the private stripping helper edits in place.
 */
#include "base/files/file_path.h"

#include <algorithm>
#include <ostream>

#include "base/strings/string_util.h"

namespace base {
namespace {

using StringType = FilePath::StringType;
constexpr size_t npos = StringType::npos;

// Second-to-last extensions that always join ("a.user.js"), and last
// extensions of compressed files that take a short one before them.
constexpr const char* kCommonDoubleExtensions[] = {"user.js"};
constexpr const char* kCommonDoubleExtensionSuffixes[] = {"gz", "xz", "bz2",
                                                          "z", "bz"};

bool IsEmptyOrSpecialCase(const StringType& path) {
  return path.empty() || path == FilePath::kCurrentDirectory ||
         path == FilePath::kParentDirectory;
}

// Also true for empty input, because all_of holds for an empty range.
bool AreAllSeparators(const StringType& input) {
  return std::all_of(input.begin(), input.end(), FilePath::IsSeparator);
}

// Position, in a base name, of the "." before the final extension.
size_t FinalExtensionSeparatorPosition(const StringType& path) {
  if (path == FilePath::kCurrentDirectory ||
      path == FilePath::kParentDirectory) {
    return npos;
  }
  return path.rfind(FilePath::kExtensionSeparator);
}

// Same, allowing a common double extension.
size_t ExtensionSeparatorPosition(const StringType& path) {
  const size_t last_dot = FinalExtensionSeparatorPosition(path);
  // A dot at index 0 has nothing before it, and last_dot - 1 would wrap around and make the
  // searches below start from the end again.
  if (last_dot == npos || last_dot == 0) return last_dot;
  const size_t penultimate_dot =
      path.rfind(FilePath::kExtensionSeparator, last_dot - 1);
  // RemoveExtension passes a whole path, so the earlier dot may belong to a directory. In
  // "a/b.c/d.gz" the dots are at 3 and 7 and the separator at 5; since 3 < 5, only ".gz" counts.
  const size_t last_separator = path.find_last_of(
      FilePath::kSeparators, last_dot - 1, FilePath::kSeparatorsLength);
  if (penultimate_dot == npos ||
      (last_separator != npos && penultimate_dot < last_separator)) {
    return last_dot;
  }
  const std::string_view double_extension =
      std::string_view(path).substr(penultimate_dot + 1);
  for (const char* extension : kCommonDoubleExtensions) {
    if (EqualsCaseInsensitiveASCII(double_extension, extension))
      return penultimate_dot;
  }
  const std::string_view final_extension =
      std::string_view(path).substr(last_dot + 1);
  for (const char* suffix : kCommonDoubleExtensionSuffixes) {
    // The distance includes the first dot. "foo.1234.gz" has dots at 3 and 8, distance 5, and
    // joins; "foo.12345.gz" has distance 6 and does not; "foo..gz" has distance 1, an empty middle
    // part, and does not either.
    if (EqualsCaseInsensitiveASCII(final_extension, suffix) &&
        last_dot - penultimate_dot <= 5 && last_dot - penultimate_dot > 1) {
      return penultimate_dot;
    }
  }
  return last_dot;
}

bool MatchesExtensionAt(const StringType& current, std::string_view wanted) {
  return EqualsCaseInsensitiveASCII(current, wanted);
}

}  // namespace

FilePath::FilePath(StringPieceType path) : path_(path) {
  size_t nul = path_.find('\0');
  // Keeps path_ equal to what a C function would read through c_str().
  if (nul != npos) path_.erase(nul);
}

// Peels names off the end until DirName returns its own input, which happens at ".", "/" and "//",
// then reverses them. "/foo/bar" collects "bar", "foo" and the root "/". A leading "." is also
// such a stopping point and is left out, so "./foo" gives {"foo"}.
std::vector<StringType> FilePath::GetComponents() const {
  std::vector<StringType> components;
  if (path_.empty()) return components;
  FilePath current = *this;
  FilePath dir = current.DirName();
  while (current != dir) {
    FilePath base = current.BaseName();
    // For "///" the base name is "/" while DirName still shortens the path to "/"; without this
    // test the root would be recorded twice.
    if (!AreAllSeparators(base.value())) components.push_back(base.value());
    current = dir;
    dir = current.DirName();
  }
  // The root, if any.
  FilePath base = current.BaseName();
  if (!base.empty() && base.value() != kCurrentDirectory)
    components.push_back(base.value());
  std::reverse(components.begin(), components.end());
  return components;
}

bool FilePath::IsParent(const FilePath& child) const {
  return AppendRelativePath(child, nullptr);
}

// Compares whole components, so "/foo/bar" is no parent of "/foo/barbaz", and doubled or trailing
// separators make no difference. Names must match exactly and ".." is not resolved. On false,
// |*path| is left untouched.
bool FilePath::AppendRelativePath(const FilePath& child,
                                  FilePath* path) const {
  std::vector<StringType> parent_components = GetComponents();
  std::vector<StringType> child_components = child.GetComponents();
  // An equal path is not a child. The size test also keeps std::equal from reading past the end of
  // the child's components. A parent of "" or "." has no components and is refused.
  if (parent_components.empty() ||
      parent_components.size() >= child_components.size()) {
    return false;
  }
  if (!std::equal(parent_components.begin(), parent_components.end(),
                  child_components.begin())) {
    return false;
  }
  if (path) {
    for (size_t i = parent_components.size(); i < child_components.size();
         ++i) {
      *path = path->Append(child_components[i]);
    }
  }
  return true;
}

FilePath FilePath::DirName() const {
  FilePath new_path(*this);
  new_path.StripTrailingSeparatorsInternal();
  size_t last_separator =
      new_path.path_.find_last_of(kSeparators, npos, kSeparatorsLength);
  if (last_separator == npos) {
    new_path.path_.clear();  // In the current directory.
  } else if (last_separator == 0) {
    new_path.path_.resize(1);  // In the root directory.
  } else if (last_separator == 1 && IsSeparator(new_path.path_[0])) {
    new_path.path_.resize(2);  // In the "//" alternate root.
  } else {
    new_path.path_.resize(last_separator);
  }
  // The cut may leave doubled separators behind: "aa//bb" is cut at index 3 to "aa/", and this
  // makes it "aa".
  new_path.StripTrailingSeparatorsInternal();
  // The current directory, ".". (push_back sidesteps a false -Wrestrict
  // warning of GCC 12 on assigning a literal here.)
  if (new_path.path_.empty()) new_path.path_.push_back(kCurrentDirectory[0]);
  return new_path;
}

FilePath FilePath::BaseName() const {
  FilePath new_path(*this);
  new_path.StripTrailingSeparatorsInternal();
  // Keep everything after the last separator, unless the separator is all
  // there is ("/").
  size_t last_separator =
      new_path.path_.find_last_of(kSeparators, npos, kSeparatorsLength);
  // After stripping, a separator in last place means the path is a bare root, which is kept whole.
  // The npos test comes first because size() - 1 would wrap for an empty path.
  if (last_separator != npos && last_separator < new_path.path_.size() - 1)
    new_path.path_.erase(0, last_separator + 1);
  return new_path;
}

StringType FilePath::Extension() const {
  FilePath base(BaseName());
  const size_t dot = ExtensionSeparatorPosition(base.path_);
  return dot == npos ? StringType() : base.path_.substr(dot);
}

StringType FilePath::FinalExtension() const {
  FilePath base(BaseName());
  const size_t dot = FinalExtensionSeparatorPosition(base.path_);
  return dot == npos ? StringType() : base.path_.substr(dot);
}

FilePath FilePath::RemoveExtension() const {
  // Decided on the base name, since the search below runs over the whole path: "/a.b/foo" has no
  // extension, yet its last dot would cut it to "/a".
  if (Extension().empty()) return *this;
  const size_t dot = ExtensionSeparatorPosition(path_);
  return dot == npos ? *this : FilePath(path_.substr(0, dot));
}

FilePath FilePath::RemoveFinalExtension() const {
  // This also protects "a/..", whose last dot is found by the search below because only a bare
  // ".." is excluded there.
  if (FinalExtension().empty()) return *this;
  const size_t dot = FinalExtensionSeparatorPosition(path_);
  return dot == npos ? *this : FilePath(path_.substr(0, dot));
}

FilePath FilePath::InsertBeforeExtension(StringPieceType suffix) const {
  if (suffix.empty()) return *this;
  if (IsEmptyOrSpecialCase(BaseName().value())) return FilePath();
  // "a/b.tar.gz" with "-1" is split into "a/b" and ".tar.gz", then joined as "a/b-1.tar.gz".
  StringType extension = Extension();
  StringType result = RemoveExtension().value();
  result.append(suffix);
  result.append(extension);
  return FilePath(result);
}

FilePath FilePath::AddExtension(StringPieceType extension) const {
  // Besides refusing special names, this ensures that path_ is not empty, which result.back()
  // below relies on.
  if (IsEmptyOrSpecialCase(BaseName().value())) return FilePath();
  if (extension.empty() ||
      (extension.size() == 1 && extension[0] == kExtensionSeparator)) {
    return *this;
  }
  StringType result = path_;
  // Avoids a second dot when either side already has one: "foo." with "txt" gives "foo.txt".
  if (extension[0] != kExtensionSeparator &&
      result.back() != kExtensionSeparator) {
    result.push_back(kExtensionSeparator);
  }
  result.append(extension);
  return FilePath(result);
}

FilePath FilePath::ReplaceExtension(StringPieceType extension) const {
  if (IsEmptyOrSpecialCase(BaseName().value())) return FilePath();
  FilePath no_extension = RemoveExtension();
  if (extension.empty() ||
      (extension.size() == 1 && extension[0] == kExtensionSeparator)) {
    return no_extension;
  }
  StringType result = no_extension.value();
  if (extension[0] != kExtensionSeparator) result.push_back(kExtensionSeparator);
  result.append(extension);
  return FilePath(result);
}

// The comparison covers the whole extension with its dot, ignoring ASCII case, so "txt" does not
// match "a.txt", while "" matches a path without an extension.
bool FilePath::MatchesExtension(StringPieceType extension) const {
  return MatchesExtensionAt(Extension(), extension);
}

bool FilePath::MatchesFinalExtension(StringPieceType extension) const {
  return MatchesExtensionAt(FinalExtension(), extension);
}

FilePath FilePath::Append(StringPieceType component) const {
  // Cut before the tests below, so a component that starts with a NUL counts as empty and no NUL
  // gets into path_.
  StringPieceType appended = component.substr(0, component.find('\0'));
  if (path_ == kCurrentDirectory && !appended.empty())
    return FilePath(appended);
  FilePath new_path(*this);
  new_path.StripTrailingSeparatorsInternal();
  // No separator after an empty path (the current directory), for an empty
  // component, or after the root.
  if (!appended.empty() && !new_path.path_.empty() &&
      !IsSeparator(new_path.path_.back())) {
    new_path.path_.push_back(kSeparators[0]);
  }
  new_path.path_.append(appended);
  return new_path;
}

FilePath FilePath::Append(const FilePath& component) const {
  return Append(StringPieceType(component.value()));
}

FilePath FilePath::AppendASCII(std::string_view component) const {
  return Append(component);
}

bool FilePath::IsAbsolute() const {
  return !path_.empty() && IsSeparator(path_[0]);
}

bool FilePath::EndsWithSeparator() const {
  return !path_.empty() && IsSeparator(path_.back());
}

FilePath FilePath::AsEndingWithSeparator() const {
  // An empty path stays empty; adding a separator would turn it into the root.
  if (EndsWithSeparator() || path_.empty()) return *this;
  FilePath result(*this);
  result.path_.push_back(kSeparators[0]);
  return result;
}

FilePath FilePath::StripTrailingSeparators() const {
  FilePath result(*this);
  result.StripTrailingSeparatorsInternal();
  return result;
}

bool FilePath::ReferencesParent() const {
  // Without ".." anywhere in the text no component can contain it, which saves the split.
  if (path_.find(kParentDirectory) == npos) return false;
  for (const StringType& component : GetComponents()) {
    // Both tests are needed: "..baz" has other characters and fails the first, while "." passes
    // the first and fails the second.
    if (component.find_first_not_of(". \n\r\t") == npos &&
        component.find(kParentDirectory) != npos) {
      return true;
    }
  }
  return false;
}

std::string FilePath::MaybeAsASCII() const {
  // A single non-ASCII byte makes the whole result empty, so callers cannot tell that case from an
  // empty path.
  return IsStringASCII(path_) ? path_ : std::string();
}

void FilePath::StripTrailingSeparatorsInternal() {
  // Never strip the first character, and keep a leading "//" unless the
  // path began with three or more separators.
  const size_t start = 1;
  size_t last_stripped = npos;
  for (size_t pos = path_.size(); pos > start && IsSeparator(path_[pos - 1]);
       --pos) {
    // Here pos is the length before the cut, and only the second character needs care. In "//"
    // nothing was stripped before it and the first character is a separator, so it stays. In "///"
    // the third went just before (last_stripped is 3), so the second goes too and "/" remains. In
    // "a/" the first character is no separator, so the slash goes.
    if (pos != start + 1 || last_stripped == start + 2 ||
        !IsSeparator(path_[start - 1])) {
      path_.resize(pos - 1);
      last_stripped = pos;
    }
  }
}

std::ostream& operator<<(std::ostream& out, const FilePath& path) {
  return out << path.value();
}

}  // namespace base
