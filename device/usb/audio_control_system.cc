/*
 * Turns three flags (wanted, earcon playing, released for debugging) into single-character writes
 * to the bridge's control file. Each operation returns early when its flag is unchanged, otherwise
 * stores it and writes only if the other two let the bridge run; Stop alone ignores both holds. A
 * failed write is logged and leaves the flags as they are.
 */
#include "device/usb/audio_control_system.h"

#include <unistd.h>

#include "base/files/file.h"
#include "base/files/file_util.h"
#include "base/logging.h"
#include "device/usb/sysfs_bool.h"

namespace ondrel {
namespace {

const char* StartedText(bool run) { return run ? "started" : "stopped"; }

}  // namespace

AudioControlSystem::AudioControlSystem(const base::FilePath& control_path)
    : control_path_(control_path) {
  if (!base::PathExists(control_path_)) {
    LOG(ERROR) << control_path_.value() << " does not exist.";
  }
  LOG(INFO) << "|system_control_path| :" << control_path_.value();
  // A sysfs attribute fits in one page, which bounds the read. A missing file reads as false.
  started_ =
      ReadBoolFromSysfs(control_path_, static_cast<size_t>(getpagesize()));
  LOG(INFO) << "System audio bridge " << StartedText(started_);
}

AudioControlSystem::~AudioControlSystem() { Stop(); }

void AudioControlSystem::Write(bool run) {
  // An attribute file is only ever replaced, never created.
  base::File file(control_path_,
                  base::File::FLAG_OPEN_TRUNCATED | base::File::FLAG_WRITE);
  const char value = run ? '1' : '0';
  if (file.IsValid() && file.Write(0, &value, 1) == 1) {
    LOG(INFO) << "System audio bridge " << StartedText(run);
    return;
  }
  LOG(ERROR) << "Cannot " << (run ? "start" : "stop")
             << " system audio bridge: failed to write to "
             << control_path_.value();
}

void AudioControlSystem::Start() {
  if (started_) return;
  started_ = true;
  if (!released_for_debugging_ && !earcon_playing_) Write(true);
}

void AudioControlSystem::Stop() {
  if (!started_) return;
  started_ = false;
  Write(false);
}

void AudioControlSystem::SetEarconPlaying(bool playing) {
  if (earcon_playing_ == playing) return;
  earcon_playing_ = playing;
  // When an earcon ends during a debug release nothing is written here; the later return from the
  // release writes the 1.
  if (!released_for_debugging_ && started_) Write(!playing);
}

void AudioControlSystem::SetReleasedForDebugging(bool released) {
  if (released_for_debugging_ == released) return;
  released_for_debugging_ = released;
  if (started_ && !earcon_playing_) Write(!released);
}

}  // namespace ondrel
