/*
 * Maps a requested locale to one that has a pack file on disk. ResolveAppLocale asks
 * ResolveLocale, which tries the exact name, then a regional fallback, then the alias table; if
 * nothing fits, it turns to en-US. A candidate counts as usable once LocalePackPath gives it a
 * path and the file exists.
 */
#include "ui/resource/l10n_util.h"

#include <unicode/locid.h>

#include <string_view>

#include "base/files/file_util.h"
#include "base/i18n/file_util_icu.h"
#include "base/logging.h"
#include "base/path_service.h"
#include "base/strings/string_util.h"

namespace ondrel::ui {
namespace {

// Languages whose packs go by a regional locale, in lookup order.
constexpr std::pair<std::string_view, std::string_view> kLocaleAliases[] = {
    {"en", "en-US"}, {"iw", "he"},  {"no", "nb"},
    {"pt", "pt-BR"}, {"tl", "fil"}, {"zh", "zh-CN"},
};

bool Is(std::string_view a, std::string_view b) {
  return base::EqualsCaseInsensitiveASCII(a, b);
}

// The regional fallback of |lang| in |region|; empty for the language
// alone.
std::string RegionalSuffix(const std::string& lang, const std::string& region) {
  // es-MX becomes es-419, while es-ES falls through to plain es.
  if (Is(lang, "es") && !Is(region, "es")) return "-419";
  if (Is(lang, "pt") && !Is(region, "br")) return "-PT";
  if (Is(lang, "zh")) {
    return Is(region, "hk") || Is(region, "mo") ? "-TW" : "-CN";
  }
  if (Is(lang, "en")) {
    return Is(region, "lr") || Is(region, "ph") ? "-US" : "-GB";
  }
  return std::string();
}

}  // namespace

std::string LanguageOf(const std::string& locale) {
  // Without a hyphen find returns npos and substr keeps the whole string.
  return locale.substr(0, locale.find('-'));
}

base::FilePath LocalePackPath(const std::string& locale) {
  // The locale becomes part of a path: only a plain file name may.
  if (locale.empty() || !base::i18n::IsFilenameLegal(locale)) {
    return base::FilePath();
  }
  base::FilePath dir;
  if (!base::PathService::Get(DIR_LOCALES, &dir)) return base::FilePath();
  base::FilePath path = dir.Append(locale + ".pak");
  return path.IsAbsolute() ? path : base::FilePath();
}

bool LocalePackExists(const std::string& locale) {
  base::FilePath path = LocalePackPath(locale);
  return !path.empty() && base::PathExists(path);
}

bool IsLocaleUsable(const std::string& locale) {
  return base::i18n::IsFilenameLegal(locale) && LocalePackExists(locale);
}

bool ResolveLocale(const std::string& locale, std::string* resolved) {
  if (IsLocaleUsable(locale)) {
    *resolved = locale;
    return true;
  }
  // A locale with an @ modifier gets the exact match only.
  if (locale.find('@') != std::string::npos) return false;

  const std::string lang = LanguageOf(locale);
  if (locale.size() > lang.size()) {
    const std::string region = locale.substr(lang.size() + 1);
    // de-AT tries de; en-AU tries en-GB, and if that pack is absent the table below still offers
    // en-US.
    const std::string candidate = lang + RegionalSuffix(lang, region);
    if (IsLocaleUsable(candidate)) {
      *resolved = candidate;
      return true;
    }
  }
  for (const auto& [alias_lang, alias_locale] : kLocaleAliases) {
    if (Is(lang, alias_lang)) {
      // Each language is listed once, so a missing pack ends the search, with *resolved left
      // unwritten.
      if (!IsLocaleUsable(std::string(alias_locale))) return false;
      *resolved = std::string(alias_locale);
      return true;
    }
  }
  return false;
}

std::string ResolveAppLocale(const std::string& preferred,
                             bool set_unicode_default) {
  std::string resolved;
  if (preferred.empty() || !ResolveLocale(preferred, &resolved)) {
    // Empty when not even en-US has a pack; callers have to handle that.
    resolved = IsLocaleUsable("en-US") ? "en-US" : std::string();
  }
  if (set_unicode_default && !resolved.empty()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(resolved.c_str()), status);
    // A failure is only logged: the resolved locale is still returned, while ICU's default may
    // differ from it.
    if (U_FAILURE(status)) {
      LOG(WARNING) << "Cannot make " << resolved << " the default locale";
    }
  }
  return resolved;
}

}  // namespace ondrel::ui
