/*
 * Builds the text form of a Location, leaving out file and line without a file name.
 */
#include "base/location.h"

namespace base {

std::string Location::ToString() const {
  std::string out = function_name_ ? function_name_ : "(unknown)";
  if (file_name_) {
    out += "@";
    out += file_name_;
    out += ":" + std::to_string(line_number_);
  }
  return out;
}

}  // namespace base
