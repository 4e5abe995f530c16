// Locale resolution: which locale pack a preferred locale maps to, through
// fixed fallback rules. Locale packs are "<locale>.pak" files in the
// directory of the path key DIR_LOCALES; the dock serves no such directory,
// so no locale resolves there, but the rules stand for any that does.

#ifndef UI_RESOURCE_L10N_UTIL_H_
#define UI_RESOURCE_L10N_UTIL_H_

#include <string>

#include "base/files/file_path.h"

namespace ondrel::ui {

enum UiPathKey {
  UI_PATH_START = 3000,
  DIR_LOCALES,  // Directory of the locale packs; no provider serves it.
  UI_PATH_END
};

// The locale to use for |preferred| (or "en-US", or nothing), made ICU's
// default locale when |set_unicode_default| and not empty.
std::string ResolveAppLocale(const std::string& preferred,
                             bool set_unicode_default);

// The usable locale for |locale| by its fallbacks, or false.
bool ResolveLocale(const std::string& locale, std::string* resolved);

// A legal file name whose locale pack exists.
bool IsLocaleUsable(const std::string& locale);
bool LocalePackExists(const std::string& locale);

// "<DIR_LOCALES>/<locale>.pak" when the directory is known and absolute and
// |locale| is a legal file name; else empty.
base::FilePath LocalePackPath(const std::string& locale);

// The text before the first "-" (all of |locale| without one).
std::string LanguageOf(const std::string& locale);

}  // namespace ondrel::ui

#endif  // UI_RESOURCE_L10N_UTIL_H_
