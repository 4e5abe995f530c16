/*
 * Drives playback volume, mute and amplifier power save through ALSA mixer elements. The
 * constructor resolves device and element names from switches, opens the mixers and reads the raw
 * volume range, on which the conversions between a position from 0 to 1 and raw steps rest. Mute
 * uses either the volume mixer or one of its own, and mute_mixer_ptr_ points at the one in use.
 * Events on these elements arrive in OnMixerElementEvent, which reads volume and mute again and
 * tells the delegate. While power save is on, a timer keeps applying it to the amplifier elements.
 */
#include "media/alsa/alsa_volume_control.h"

#include <algorithm>
#include <cmath>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "iot_services/common/switch_value.h"
#include "media/alsa/alsa_error.h"
#include "metrics/quillo_metrics_helper.h"

namespace ondrel::media {
namespace {

constexpr char kVolumeDeviceSwitch[] = "alsa-volume-device-name";
constexpr char kVolumeElementSwitch[] = "alsa-volume-element-name";
constexpr char kMuteDeviceSwitch[] = "alsa-mute-device-name";
constexpr char kMuteElementSwitch[] = "alsa-mute-element-name";
constexpr char kAmpDeviceSwitch[] = "alsa-amp-device-name";
constexpr char kAmpElementSwitch[] = "alsa-amp-element-name";
constexpr char kOutputDeviceSwitch[] = "alsa-output-device";

constexpr char kDefaultDevice[] = "default";
constexpr char kDefaultVolumeElement[] = "Master";
constexpr char kFallbackMuteElement[] = "Mute";

// ALSA numbers a simple element's channels below this.
constexpr int kMaxChannels = 32;

// A switch's text; an empty value counts as absent.
std::string SwitchOr(const char* name, const std::string& fallback) {
  std::string value = GetSwitchValueString(name, "");
  return value.empty() ? fallback : value;
}

// The integer nearest to |x|, halves away from zero, computed in single
// precision as the mixer's raw values are.
long Nearest(float x) { return std::lround(x); }

void RecordAction(const char* action) {
  QuilloMetricsHelper::GetInstance()->RecordSimpleAction(action);
}

}  // namespace

// static
std::unique_ptr<VolumeControl> VolumeControl::Create(Delegate* delegate) {
  return std::make_unique<AlsaVolumeControl>(delegate,
                                             std::make_unique<AlsaWrapper>());
}

AlsaVolumeControl::AlsaVolumeControl(Delegate* delegate,
                                     std::unique_ptr<AlsaWrapper> alsa)
    : delegate_(delegate), alsa_(std::move(alsa)) {
  // The order of these steps matters, as later names fall back on earlier ones. With only
  // "alsa-output-device" set, to "hw:0" say, the volume device becomes "hw:0", and the mute and
  // amplifier devices inherit it.
  volume_mixer_device_name_ = SwitchOr(
      kVolumeDeviceSwitch, SwitchOr(kOutputDeviceSwitch, kDefaultDevice));
  volume_mixer_element_name_ =
      SwitchOr(kVolumeElementSwitch, kDefaultVolumeElement);
  mute_mixer_device_name_ =
      SwitchOr(kMuteDeviceSwitch, volume_mixer_device_name_);
  mute_mixer_element_name_ = SwitchOr(kMuteElementSwitch, "");
  // A mute element named by switch is taken as it is; only without one are the mixers probed for a
  // playback switch.
  if (mute_mixer_element_name_.empty()) {
    mute_mixer_element_name_ =
        ChooseMuteElement(volume_mixer_device_name_, volume_mixer_element_name_,
                          mute_mixer_device_name_);
  }
  amp_mixer_device_name_ =
      SwitchOr(kAmpDeviceSwitch, volume_mixer_device_name_);
  // Empty pieces are dropped; white space inside names stays.
  amp_mixer_element_names_ =
      base::SplitString(SwitchOr(kAmpElementSwitch, ""), ",",
                        base::KEEP_WHITESPACE, base::SPLIT_WANT_NONEMPTY);

  LOG(INFO) << "Volume device = " << volume_mixer_device_name_
            << ", element = " << volume_mixer_element_name_;
  LOG(INFO) << "Mute device = " << mute_mixer_device_name_
            << ", element = " << mute_mixer_element_name_;
  LOG(INFO) << "Idle device = " << amp_mixer_device_name_ << ", elements = "
            << "[" << base::JoinString(amp_mixer_element_names_, ",") << "]";

  volume_mixer_ = std::make_unique<ScopedAlsaMixer>(
      alsa_.get(), volume_mixer_device_name_, volume_mixer_element_name_);
  if (volume_mixer_->element()) {
    // Read into locals so that a failed call cannot leave half a range in the members.
    long min = 0, max = 0;
    int err = alsa_->MixerSelemGetPlaybackVolumeRange(volume_mixer_->element(),
                                                      &min, &max);
    if (err < 0) {
      // The range stays empty: the volume reads as 0 and is never set.
      LOG(ERROR) << AlsaAssertError(alsa_.get(),
                                    "MixerSelemGetPlaybackVolumeRange", err);
    } else {
      volume_range_min_ = min;
      volume_range_max_ = max;
    }
    volume_mixer_->WatchForEvents(&OnMixerElementEvent, this);
  }

  if (mute_mixer_element_name_ != volume_mixer_element_name_) {
    mute_mixer_ = std::make_unique<ScopedAlsaMixer>(
        alsa_.get(), mute_mixer_device_name_, mute_mixer_element_name_);
    // Without an element the separate mixer is not put to use: IsMuted then reads false and
    // SetMuted logs an error.
    if (mute_mixer_->element()) {
      mute_mixer_ptr_ = mute_mixer_.get();
      mute_mixer_->WatchForEvents(&OnMixerElementEvent, this);
    }
  } else {
    // The same element name means the volume element, whatever the device.
    mute_mixer_ptr_ = volume_mixer_.get();
  }

  for (const std::string& element : amp_mixer_element_names_) {
    amp_mixers_.push_back(std::make_unique<ScopedAlsaMixer>(
        alsa_.get(), amp_mixer_device_name_, element));
  }
}

// The timer stops first so that no refresh meets mixers being torn down, and the borrowed mute
// pointer is cleared before its target goes. The mixers are released here, while alsa_, which they
// were given as a raw pointer, still exists.
AlsaVolumeControl::~AlsaVolumeControl() {
  power_save_timer_.Stop();
  amp_mixers_.clear();
  mute_mixer_ptr_ = nullptr;
  mute_mixer_.reset();
  volume_mixer_.reset();
}

// Prefers the volume element if it has a playback switch, then "Mute" on the mute device. Each
// failure returns the volume element's name, which makes the constructor share the volume mixer
// for mute. A missing volume element ends the search at once, without trying "Mute".
std::string AlsaVolumeControl::ChooseMuteElement(
    const std::string& volume_device, const std::string& volume_element,
    const std::string& mute_device) {
  {
    // The inner scope closes this mixer before the fallback one is opened.
    ScopedAlsaMixer mixer(alsa_.get(), volume_device, volume_element);
    if (!mixer.element()) {
      LOG(WARNING) << "The default ALSA mixer element does not exist.";
      return volume_element;
    }
    if (alsa_->MixerSelemHasPlaybackSwitch(mixer.element())) {
      return volume_element;
    }
  }
  ScopedAlsaMixer mixer(alsa_.get(), mute_device, kFallbackMuteElement);
  if (!mixer.element()) {
    LOG(WARNING) << "The default ALSA mixer does not have a playback switch "
                    "and a fallback mute element was not found, mute will "
                    "not work.";
    return volume_element;
  }
  if (alsa_->MixerSelemHasPlaybackSwitch(mixer.element())) {
    return kFallbackMuteElement;
  }
  LOG(WARNING) << "The default ALSA mixer does not have a playback switch and "
                  "the fallback mute element does not have a playback "
                  "switch, mute will not work.";
  return volume_element;
}

// Maps a position linearly onto the raw range: with a range of 0 to 87, 0.5 gives 43.5, which
// rounds to 44. Nothing is clamped here, so the position must lie within 0 to 1 for the result to
// stay in the range.
long AlsaVolumeControl::RawVolume(float volume) const {
  const float range = static_cast<float>(volume_range_max_ - volume_range_min_);
  return Nearest(range * volume + static_cast<float>(volume_range_min_));
}

// Gives the position that remains after rounding to a raw step, without touching the mixer. With a
// range of 0 to 10, 0.26 becomes step 3 and returns as 0.3; 1.2 is clamped and returns as 1.
float AlsaVolumeControl::RoundTripVolume(float volume) {
  if (volume_range_min_ == volume_range_max_) return 0.0f;
  long raw = RawVolume(std::clamp(volume, 0.0f, 1.0f));
  return static_cast<float>(raw - volume_range_min_) /
         static_cast<float>(volume_range_max_ - volume_range_min_);
}

float AlsaVolumeControl::VolumeToDb(float volume) {
  // An empty range has a single raw value, so that one is asked about whatever the position.
  long raw = volume_range_min_ == volume_range_max_
                 ? static_cast<long>(volume_range_max_)
                 : RawVolume(volume);
  long db = 0;
  // A missing element is turned into an error code so that it shares the logging path of a failed
  // call. The 0 returned then looks the same as a true 0 dB.
  int err = volume_mixer_->element() ? alsa_->MixerSelemAskPlaybackVolDb(
                                           volume_mixer_->element(), raw, &db)
                                     : -ENODEV;
  if (err < 0) {
    LOG(ERROR) << AlsaAssertError(alsa_.get(), "MixerSelemAskPlaybackVolDb",
                                  err);
    return 0.0f;
  }
  // ALSA counts in hundredths of a decibel: -1250 becomes -12.5.
  return static_cast<float>(db) * 0.01f;
}

// The reverse of VolumeToDb: -12.5 dB is asked for as -1250, and the raw answer is placed in the
// range. A raw 30 in a range of 0 to 120 gives 0.25. An empty range returns 0 early, which also
// avoids dividing by zero.
float AlsaVolumeControl::DbToVolume(float db) {
  if (volume_range_min_ == volume_range_max_) return 0.0f;
  long raw = 0;
  int err = volume_mixer_->element()
                ? alsa_->MixerSelemAskPlaybackDbVol(volume_mixer_->element(),
                                                    Nearest(db * 100), &raw)
                : -ENODEV;
  if (err < 0) {
    LOG(ERROR) << AlsaAssertError(alsa_.get(), "MixerSelemAskPlaybackDbVol",
                                  err);
    return 0.0f;
  }
  return static_cast<float>(raw - volume_range_min_) /
         static_cast<float>(volume_range_max_ - volume_range_min_);
}

float AlsaVolumeControl::GetVolume() {
  // An empty range has no position in it (and would divide by zero).
  if (!volume_mixer_->element() || volume_range_min_ == volume_range_max_) {
    return 0.0f;
  }
  // The front left channel speaks for the whole element. SetVolume writes the same value to all
  // channels, so they differ only if something else set them apart.
  long raw = 0;
  int err = alsa_->MixerSelemGetPlaybackVolume(volume_mixer_->element(),
                                               SND_MIXER_SCHN_FRONT_LEFT, &raw);
  if (err < 0) {
    LOG(ERROR) << AlsaAssertError(alsa_.get(), "MixerSelemGetPlaybackVolume",
                                  err);
    return 0.0f;
  }
  return static_cast<float>(raw - volume_range_min_) /
         static_cast<float>(volume_range_max_ - volume_range_min_);
}

// Does not call the delegate itself; that happens in OnMixerElementEvent when the mixer reports a
// change. A failure is logged but not returned.
void AlsaVolumeControl::SetVolume(float volume) {
  if (!volume_mixer_->element()) return;
  int err = alsa_->MixerSelemSetPlaybackVolumeAll(volume_mixer_->element(),
                                                  RawVolume(volume));
  if (err < 0) {
    LOG(ERROR) << AlsaAssertError(alsa_.get(), "MixerSelemSetPlaybackVolumeAll",
                                  err);
  }
}

// Counts channels upwards from 0 and stops at the first one missing, so the mute helpers can loop
// over 0 to count - 1. The limit ends the loop even if the library keeps answering yes.
int AlsaVolumeControl::PlaybackChannels(snd_mixer_elem_t* element) {
  int channels = 0;
  while (channels < kMaxChannels &&
         alsa_->MixerSelemHasPlaybackChannel(
             element, static_cast<snd_mixer_selem_channel_id_t>(channels))) {
    ++channels;
  }
  return channels;
}

// Has three answers: true when no channel is on, false when at least one is, and nullopt when the
// state cannot be told, because there is no mixer, element or switch or a read failed. Callers
// must decide what unknown means to them.
std::optional<bool> AlsaVolumeControl::IsElementAllMuted(
    ScopedAlsaMixer* mixer) {
  if (!mixer || !mixer->element() ||
      !alsa_->MixerSelemHasPlaybackSwitch(mixer->element())) {
    return std::nullopt;
  }
  const int channels = PlaybackChannels(mixer->element());
  for (int channel = 0; channel < channels; ++channel) {
    int on = 0;
    int err = alsa_->MixerSelemGetPlaybackSwitch(
        mixer->element(), static_cast<snd_mixer_selem_channel_id_t>(channel),
        &on);
    if (err < 0) {
      LOG(ERROR) << "MixerSelemGetPlaybackSwitch: " << alsa_->StrError(err);
      return std::nullopt;
    }
    // A playback switch that is on lets sound through, so one such channel settles the answer.
    if (on) return false;
  }
  return true;
}

// Carries on after a channel fails, so the others still change, and returns false if any write
// failed. The switch is the inverse of mute, hence !muted. SetPowerSave uses this for the
// amplifiers too.
bool AlsaVolumeControl::SetElementAllMuted(ScopedAlsaMixer* mixer, bool muted) {
  if (!mixer || !mixer->element() ||
      !alsa_->MixerSelemHasPlaybackSwitch(mixer->element())) {
    return false;
  }
  bool success = true;
  const int channels = PlaybackChannels(mixer->element());
  for (int channel = 0; channel < channels; ++channel) {
    int err = alsa_->MixerSelemSetPlaybackSwitch(
        mixer->element(), static_cast<snd_mixer_selem_channel_id_t>(channel),
        !muted);
    if (err < 0) {
      LOG(ERROR) << "MixerSelemSetPlaybackSwitch: " << alsa_->StrError(err);
      success = false;
    }
  }
  return success;
}

bool AlsaVolumeControl::IsMuted() {
  // An unknown state counts as not muted.
  return IsElementAllMuted(mute_mixer_ptr_) == std::optional<bool>(true);
}

void AlsaVolumeControl::SetMuted(bool muted) {
  if (!SetElementAllMuted(mute_mixer_ptr_, muted)) {
    LOG(ERROR) << "Mute failed: no mute switch on mixer element.";
  }
}

// Writes only to amplifiers whose state differs from the request. If the timer repeats true and an
// amplifier is found on, known_off is false and power_save_ is already true: the change is
// recorded as made by others, and the amplifier is switched off again. One failing amplifier does
// not keep the rest from being handled.
void AlsaVolumeControl::SetPowerSave(bool power_save) {
  for (auto& amp_mixer : amp_mixers_) {
    // The amplifier mixers are not watched for events, so they are refreshed before their switches
    // are read.
    amp_mixer->Refresh();
    // Unknown counts as on. Turning power save on therefore tries to write and reports the
    // failure, while turning it off takes the amplifier as already set.
    const bool known_off =
        IsElementAllMuted(amp_mixer.get()) == std::optional<bool>(true);
    if (known_off == power_save) {
      LOG(INFO) << "Power Save already set to: " << power_save;
      continue;
    }
    if (power_save_ == power_save) {
      // This control did not change its mind: somebody else switched the
      // amplifier.
      LOG(WARNING) << "Power Save was set to: " << !power_save_ << " by others";
      RecordAction(power_save_
                       ? "Quillo.Platform.VolumeControl.PowerSaveDisturbedOff"
                       : "Quillo.Platform.VolumeControl.PowerSaveDisturbedOn");
    }
    if (!SetElementAllMuted(amp_mixer.get(), power_save)) {
      LOG(ERROR) << "Failed to set Power Save to " << power_save
                 << ": no amp switch on mixer element.";
      RecordAction(power_save
                       ? "Quillo.Platform.VolumeControl.PowerSaveFailedOn"
                       : "Quillo.Platform.VolumeControl.PowerSaveFailedOff");
    } else {
      LOG(INFO) << "Set Power Save to: " << power_save;
    }
  }
  // Updated only after the loop, which compares against the previous request. It is stored even if
  // a write failed, so the timer tries again.
  power_save_ = power_save;
  if (power_save) {
    // Each run of the timer calls SetPowerSave, which starts it anew, and so the refresh repeats
    // until power save is turned off. Unretained relies on the destructor stopping the timer.
    power_save_timer_.Start(FROM_HERE_WITH_EXPLICIT_FUNCTION("SetPowerSave"),
                            kPowerSaveRefresh,
                            base::BindOnce(&AlsaVolumeControl::OnPowerSaveTimer,
                                           base::Unretained(this)));
  } else {
    power_save_timer_.Stop();
  }
}

void AlsaVolumeControl::OnPowerSaveTimer() { SetPowerSave(power_save_); }

void AlsaVolumeControl::SetLimit(float limit) {}

// static
int AlsaVolumeControl::OnMixerElementEvent(snd_mixer_elem_t* element,
                                           unsigned int mask) {
  // The callback has no wrapper to ask, so the private pointer is read from
  // the library directly.
  auto* control = static_cast<AlsaVolumeControl*>(
      snd_mixer_elem_get_callback_private(element));
  if (!control) return 0;
  // A removed element is freed by the mixer after this callback (its mask
  // has every bit set, the value bit included): forget it and report
  // nothing.
  if (mask == SND_CTL_EVENT_MASK_REMOVE) {
    // Either wrapper may hold the element, and mute_mixer_ is null when mute shares the volume
    // mixer. mute_mixer_ptr_ needs no step of its own, as it points at one of these two.
    for (ScopedAlsaMixer* mixer :
         {control->volume_mixer_.get(), control->mute_mixer_.get()}) {
      if (mixer && mixer->element() == element) mixer->ForgetElement();
    }
    return 0;
  }
  if (mask & SND_CTL_EVENT_MASK_VALUE) {
    // The event does not say whether volume or switch changed, and they may sit on different
    // elements, so both are read afresh.
    control->delegate_->OnVolumeOrMuteChanged(control->GetVolume(),
                                              control->IsMuted());
  }
  return 0;
}

}  // namespace ondrel::media
