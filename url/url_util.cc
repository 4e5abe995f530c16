/*
 * Picks the parser and canonicaliser for a URL by the family of its scheme. CanonDispatch takes
 * raw text: it strips tabs and line breaks, finds the scheme, parses, then canonicalises.
 * WithReplacedParts starts from an already canonical URL and takes one of three routes: a new
 * scheme or a filesystem URL is put together as text and goes through CanonDispatch again, while
 * other changes hand components directly to the canonicaliser.
 */
#include "url/url_util.h"

#include "base/strings/string_util.h"

namespace url {

namespace {

bool IsRemovable(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// Schemes that are parsed and canonicalised alike.
enum class SchemeFamily { kFile, kFileSystem, kStandard, kMailto, kPath };

// The family of |scheme|; |*kind| is set for a standard one.
SchemeFamily FamilyOf(std::string_view scheme, SchemeKind* kind) {
  // "file" and "filesystem" are also in the standard scheme registry, so both must be tested
  // before LookupSchemeKind or they would be handled as kStandard.
  if (base::EqualsCaseInsensitiveASCII(scheme, kFileScheme)) {
    return SchemeFamily::kFile;
  }
  if (base::EqualsCaseInsensitiveASCII(scheme, kFileSystemScheme)) {
    return SchemeFamily::kFileSystem;
  }
  if (LookupSchemeKind(scheme, kind)) {
    return SchemeFamily::kStandard;
  }
  if (base::EqualsCaseInsensitiveASCII(scheme, kMailtoScheme)) {
    return SchemeFamily::kMailto;
  }
  return SchemeFamily::kPath;
}

// Canonicalises already parsed components by the family of their scheme.
bool CanonByScheme(std::string_view scheme, std::string_view source,
                   const Parsed& parsed, CanonOutput* out, Parsed* out_parsed) {
  // Set only when FamilyOf returns kStandard, the one case that reads it.
  SchemeKind kind;
  switch (FamilyOf(scheme, &kind)) {
    case SchemeFamily::kFile:
      return CanonFileUrl(source, parsed, out, out_parsed);
    case SchemeFamily::kFileSystem:
      return CanonFileSystemUrl(source, parsed, out, out_parsed);
    case SchemeFamily::kStandard:
      return CanonStandardUrl(source, parsed, kind, out, out_parsed);
    case SchemeFamily::kMailto:
      return CanonMailtoUrl(source, parsed, out, out_parsed);
    case SchemeFamily::kPath:
      break;
  }
  return CanonPathUrl(source, parsed, out, out_parsed);
}

// The text a component takes with |replacements| applied: the new text, the
// kept text of |spec|, or nullopt for a removed or absent component.
std::optional<std::string_view> ReplacedText(std::string_view spec,
                                             const Parsed& parsed,
                                             const Replacements& replacements,
                                             Parsed::ComponentType type) {
  if (replacements.IsReplaced(type)) {
    const std::optional<std::string>& text = replacements.Text(type);
    if (!text) {
      return std::nullopt;
    }
    // The view points into |replacements| or |spec| and is good only while they live and stay
    // unchanged.
    return *text;
  }
  const Component& kept = parsed.component(type);
  if (!kept.is_valid()) {
    return std::nullopt;
  }
  return spec.substr(kept.begin, kept.len);
}

}  // namespace

// |trim_path_end| matters just for the kPath family; the other parsers don't take it.
bool CanonDispatch(std::string_view text, bool trim_path_end,
                   CanonOutput* out, Parsed* out_parsed) {
  *out_parsed = Parsed();
  out->Reserve(text.size() + 8);
  // Declared at function level because |text| may be pointed at it below and is used until the
  // return.
  std::string stripped;
  bool dangling = false;
  // Data URLs keep their tabs and line breaks. The match is exact, so "DATA:" is stripped like
  // other text.
  const bool keep_as_is = text.size() > 5 && text.substr(0, 5) == "data:";
  if (!keep_as_is) {
    bool removed = false;
    for (char c : text) {
      if (IsRemovable(c)) {
        removed = true;
      } else {
        stripped.push_back(c);
      }
    }
    if (removed) {
      dangling = stripped.find('<') != std::string::npos;
      text = stripped;
    }
  }
  Component scheme;
  if (!ExtractScheme(text, &scheme)) {
    out_parsed->potentially_dangling_markup = dangling;
    return false;
  }
  std::string_view name = text.substr(scheme.begin, scheme.len);
  Parsed parsed;
  SchemeKind kind;
  bool parse_ok = true;
  switch (FamilyOf(name, &kind)) {
    case SchemeFamily::kFile:
      ParseFileUrl(text, &parsed);
      break;
    case SchemeFamily::kFileSystem:
      parse_ok = ParseFileSystemUrl(text, &parsed);
      break;
    case SchemeFamily::kStandard:
      ParseStandardUrl(text, &parsed);
      break;
    case SchemeFamily::kMailto:
      ParseMailtoUrl(text, &parsed);
      break;
    case SchemeFamily::kPath:
      ParsePathUrl(text, trim_path_end, &parsed);
      break;
  }
  parsed.potentially_dangling_markup = dangling;
  // Runs even after a failed parse, so that |out| holds the text of the invalid URL.
  bool ok = CanonByScheme(name, text, parsed, out, out_parsed);
  out_parsed->potentially_dangling_markup = dangling;
  return ok && parse_ok;
}

bool WithReplacedParts(std::string_view spec, const Parsed& parsed,
                       const Replacements& replacements, CanonOutput* out,
                       Parsed* out_parsed) {
  if (replacements.IsReplaced(Parsed::SCHEME)) {
    // A new scheme may change how the rest is parsed: build the text anew.
    const std::optional<std::string>& scheme =
        replacements.Text(Parsed::SCHEME);
    std::string text = scheme.value_or("") + ":";
    if (parsed.scheme.is_valid()) {
      text.append(spec.substr(parsed.scheme.end() + 1));
    } else {
      text.append(spec);
    }
    std::string rebuilt;
    CanonOutput rebuilt_out(&rebuilt);
    Parsed rebuilt_parsed;
    bool ok = CanonDispatch(text, true, &rebuilt_out, &rebuilt_parsed);
    Replacements rest;
    // Starts after SCHEME, so |rest| never replaces the scheme and the call below can't come back
    // into this branch.
    for (int i = Parsed::USERNAME; i < Parsed::kComponentCount; ++i) {
      auto type = static_cast<Parsed::ComponentType>(i);
      if (!replacements.IsReplaced(type)) {
        continue;
      }
      if (replacements.Text(type)) {
        rest.Set(type, *replacements.Text(type));
      } else {
        rest.Clear(type);
      }
    }
    // The call stands before |ok| so that |out| is written even when the rebuilt URL is invalid.
    return WithReplacedParts(rebuilt, rebuilt_parsed, rest, out, out_parsed) &&
           ok;
  }
  std::string_view scheme = spec.substr(parsed.scheme.begin, parsed.scheme.len);
  if (base::EqualsCaseInsensitiveASCII(scheme, kFileSystemScheme)) {
    // The inner URL stays; only the outer path, query and ref can change.
    std::string text(spec.substr(0, parsed.path.is_valid()
                                        ? parsed.path.begin
                                        : spec.size()));
    if (parsed.path.is_valid()) {
      // Components don't include their separators, so "?" and "#" are added here, and only for a
      // part that is present.
      auto piece = [&](Parsed::ComponentType type, const char* sep) {
        std::optional<std::string_view> value =
            ReplacedText(spec, parsed, replacements, type);
        if (value) {
          text.append(sep).append(*value);
        }
      };
      piece(Parsed::PATH, "");
      piece(Parsed::QUERY, "?");
      piece(Parsed::REF, "#");
    }
    return CanonDispatch(text, false, out, out_parsed);
  }
  // Mix the sources: kept components from |spec|, new ones from the
  // replacements, all in one text.
  std::string source;
  // |source| has no separators; the offsets alone mark where a component ends. That is why a new
  // host "a/b" remains one host and is escaped to "a%2Fb" instead of starting a path.
  Parsed mixed;
  for (int i = 0; i < Parsed::kComponentCount; ++i) {
    auto type = static_cast<Parsed::ComponentType>(i);
    Component& target = mixed.component(type);
    std::optional<std::string_view> value =
        ReplacedText(spec, parsed, replacements, type);
    if (value) {
      target = Component(static_cast<int32_t>(source.size()),
                         static_cast<int32_t>(value->size()));
      source.append(*value);
    } else if (type == Parsed::HOST && replacements.IsReplaced(type)) {
      target = Component(static_cast<int32_t>(source.size()), 0);
    } else {
      target.reset();
    }
  }
  // Nothing is stripped on this route, so the mark is taken from the earlier parse.
  mixed.potentially_dangling_markup = parsed.potentially_dangling_markup;
  return CanonByScheme(scheme, source, mixed, out, out_parsed);
}

}  // namespace url
