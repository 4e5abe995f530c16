// File-name checks that need Unicode character properties (ICU).

#ifndef BASE_I18N_FILE_UTIL_ICU_H_
#define BASE_I18N_FILE_UTIL_ICU_H_

#include <string_view>

namespace base::i18n {

// True when |file_name| (UTF-8) can be used as one file name as it stands:
// not empty, valid UTF-8, none of " ~ * / : < > ? \ |, no control or
// format character, and neither its first nor its last character a white
// space or a full stop. Names built from outside input (a locale, say) are
// checked with it before they become part of a path.
bool IsFilenameLegal(std::string_view file_name);

}  // namespace base::i18n

#endif  // BASE_I18N_FILE_UTIL_ICU_H_
