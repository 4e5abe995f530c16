// The factory-reset button, read through its GPIO value file (switch
// "button-path"). The line is active low: "0" means pressed.

#ifndef IOT_SERVICES_FDR_FDR_BUTTON_H_
#define IOT_SERVICES_FDR_FDR_BUTTON_H_

#include <string>

namespace ondrel {

class FdrButton {
 public:
  // The path from the switch "button-path" (empty without it).
  FdrButton();
  explicit FdrButton(std::string filepath);

  // Opens the file, reads its first byte and closes it again. A file that
  // cannot be opened or read counts as not pressed. The WARNING for a file
  // that cannot be opened is logged when that starts, not on every poll.
  bool IsPressed();

  const std::string& filepath() const { return filepath_; }

 private:
  std::string filepath_;
  bool open_failed_ = false;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_FDR_FDR_BUTTON_H_
