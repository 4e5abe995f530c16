/*
 * Polls the button by opening its value file afresh on each call, so a file that appears later is
 * picked up without a restart. The only state kept between calls is whether the last open failed.
 */
#include "iot_services/fdr/fdr_button.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "base/command_line.h"
#include "base/files/scoped_file.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"

namespace ondrel {
namespace {

constexpr char kButtonPathSwitch[] = "button-path";

}  // namespace

FdrButton::FdrButton()
    : FdrButton(base::CommandLine::ForCurrentProcess()->GetSwitchValueASCII(
          kButtonPathSwitch)) {}

FdrButton::FdrButton(std::string filepath) : filepath_(std::move(filepath)) {}

bool FdrButton::IsPressed() {
  base::ScopedFD fd(
      HANDLE_EINTR(open(filepath_.c_str(), O_RDONLY | O_CLOEXEC)));
  if (!fd.is_valid()) {
    if (!open_failed_)
      LOG(WARNING) << "No valid button file opened. filepath_=" << filepath_;
    open_failed_ = true;
    return false;
  }
  // Rearms the warning, so a later failure to open is logged again.
  open_failed_ = false;
  char value = 0;
  // An empty file yields 0 bytes and so takes the error path too.
  if (HANDLE_EINTR(pread(fd.get(), &value, 1, 0)) != 1) {
    LOG(ERROR) << "Failed to read GPIO file";
    return false;
  }
  return value == '0';
}

}  // namespace ondrel
