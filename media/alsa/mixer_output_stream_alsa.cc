/*
 * Plays float audio through a blocking ALSA device. The constructor settles buffer, period and
 * thresholds in frames, and Start opens the device, negotiates format, rate and sizes, and stores
 * what was granted. Write converts the samples if the device does not take floats, loops until all
 * whole frames are queued, recovers from device errors, and then refreshes the delay that
 * GetRenderingDelay returns. A non-null pcm_ means the device is open and a non-null
 * pcm_hw_params_ that it is also configured; Write needs both. Stop frees the configuration, ends
 * playback and closes the device.
 */
#include "media/alsa/mixer_output_stream_alsa.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/functional/bind.h"
#include "base/logging.h"
#include "base/threading/platform_thread.h"
#include "iot_services/common/switch_value.h"
#include "media/alsa/alsa_error.h"
#include "media/alsa/sample_conversion.h"

namespace ondrel::media {
namespace {

// The device name is looked up in Start when a device has to be opened, whereas the four size
// switches below are read once, in the constructor.
constexpr char kOutputDeviceSwitch[] = "alsa-output-device";
constexpr char kBufferSizeSwitch[] = "alsa-output-buffer-size";
constexpr char kPeriodSizeSwitch[] = "alsa-output-period-size";
constexpr char kStartThresholdSwitch[] = "alsa-output-start-threshold";
constexpr char kAvailMinSwitch[] = "alsa-output-avail-min";
constexpr char kDefaultDevice[] = "default";

// In frames. At 48000 Hz, 1024 frames last about 21 ms.
constexpr int kDefaultBufferSize = 1024;

// Best first.
constexpr std::array<snd_pcm_format_t, 3> kPreferredFormats = {
    SND_PCM_FORMAT_FLOAT_LE, SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_S16_LE};

// Must stay in ascending order: NearestStandardRate relies on it to settle ties.
constexpr std::array<int, 12> kStandardRates = {8000,  11025, 12000, 16000,
                                                22050, 24000, 32000, 44100,
                                                48000, 64000, 88200, 96000};

// Together with the delay below this limits the sleeping in TryResumeFromSuspend to 10 times 20
// ms, or 200 ms.
constexpr int kResumeAttempts = 10;
constexpr base::TimeDelta kResumeRetryDelay = base::Milliseconds(20);

// The standard rate closest to |rate|; on a tie the lower one.
int NearestStandardRate(int rate) {
  int nearest = kStandardRates[0];
  for (int candidate : kStandardRates) {
    // The strict comparison keeps the earlier entry on a tie. For 14000, both 12000 and 16000 are
    // 2000 away, and 12000 stays.
    if (std::abs(candidate - rate) < std::abs(nearest - rate)) {
      nearest = candidate;
    }
  }
  return nearest;
}

// |value| scaled by the ratio of the granted buffer to the requested one,
// in single precision as the device drivers' examples do.
snd_pcm_uframes_t Rescale(snd_pcm_uframes_t value, snd_pcm_uframes_t granted,
                          snd_pcm_uframes_t requested) {
  // Keeps a setting of zero at zero and avoids the division by zero below.
  if (value == 0) return 0;
  // With 1024 frames requested, 2048 granted and a value of 512, the ratio is 2 and the result
  // 2048 / 2 = 1024. The value keeps its share of the buffer, here one half.
  const float ratio = static_cast<float>(requested) / static_cast<float>(value);
  return static_cast<snd_pcm_uframes_t>(static_cast<float>(granted) / ratio);
}

}  // namespace

// static
std::unique_ptr<MixerOutputStream> MixerOutputStream::Create() {
  return std::make_unique<MixerOutputStreamAlsa>();
}

// Leaves the wrapper null, and Start then creates the real one. The sleep function is passed in so
// that a caller of the other constructor can replace the waiting.
MixerOutputStreamAlsa::MixerOutputStreamAlsa()
    : MixerOutputStreamAlsa(
          nullptr, base::BindRepeating(&base::PlatformThread::Sleep)) {}

MixerOutputStreamAlsa::MixerOutputStreamAlsa(
    std::unique_ptr<ExtendedAlsaWrapper> alsa, SleepFunction sleep)
    : alsa_(std::move(alsa)), sleep_(std::move(sleep)) {
  const int buffer =
      GetSwitchValueNonNegativeInt(kBufferSizeSwitch, kDefaultBufferSize);
  int period = GetSwitchValueNonNegativeInt(kPeriodSizeSwitch, buffer / 2);
  // Covers a period given by switch and also a buffer of 0, where the period becomes 0 too.
  if (period >= buffer) {
    LOG(ERROR) << "ALSA period size must be smaller than the buffer size";
    period = buffer / 2;
  }
  alsa_buffer_size_ = static_cast<snd_pcm_uframes_t>(buffer);
  alsa_period_size_ = static_cast<snd_pcm_uframes_t>(period);
  LOG(INFO) << "ALSA buffer = " << alsa_buffer_size_
            << ", period = " << alsa_period_size_;

  // The largest whole number of periods that fits the buffer. With 1024 and 512 it is 1024; with a
  // period of 300 it is 3 * 300 = 900. The test for 0 avoids a division by zero.
  const int default_threshold = period == 0 ? 0 : (buffer / period) * period;
  int start_threshold =
      GetSwitchValueNonNegativeInt(kStartThresholdSwitch, default_threshold);
  if (start_threshold > buffer) {
    LOG(ERROR) << "ALSA start threshold must be no larger than "
               << "the buffer size";
    start_threshold = default_threshold;
  }
  alsa_start_threshold_ = static_cast<snd_pcm_uframes_t>(start_threshold);

  // By default a waiting writer is woken once a full period is free.
  int avail_min = GetSwitchValueNonNegativeInt(kAvailMinSwitch, period);
  if (avail_min > buffer) {
    LOG(ERROR) << "ALSA avail min must be no larger than the buffer size";
    avail_min = period;
  }
  alsa_avail_min_ = static_cast<snd_pcm_uframes_t>(avail_min);
}

MixerOutputStreamAlsa::~MixerOutputStreamAlsa() {
  // Stop needs the wrapper to free its objects and close the device, so it must run before alsa_
  // is reset.
  Stop();
  output_buffer_.clear();
  alsa_.reset();
}

bool MixerOutputStreamAlsa::Start(int requested_sample_rate, int num_channels) {
  // Checked before any state changes, so a refused rate leaves a running stream as it was.
  if (!IsPlayableSampleRate(requested_sample_rate)) {
    LOG(ERROR) << "Cannot play a sample rate of " << requested_sample_rate
               << " Hz";
    return false;
  }
  // A wrapper passed to the constructor is kept, and one created here serves later calls to Start
  // as well.
  if (!alsa_) alsa_ = std::make_unique<ExtendedAlsaWrapper>();
  num_channels_ = num_channels;
  // A retry on a device still open starts from a clean configuration.
  ReleaseConfiguration();

  // The handle can still be open from an earlier Start that was not followed by Stop. It is then
  // configured again rather than opened a second time.
  if (!pcm_) {
    const std::string device =
        GetSwitchValueString(kOutputDeviceSwitch, kDefaultDevice);
    // The mode 0 selects blocking writes, on which the loop in Write relies to wait for room.
    int err = alsa_->PcmOpen(&pcm_, device.c_str(), SND_PCM_STREAM_PLAYBACK, 0);
    if (err < 0) {
      LOG(ERROR) << "PcmOpen error: " << alsa_->StrError(err);
      pcm_ = nullptr;
      return false;
    }
    LOG(INFO) << "snd_pcm_open: handle=" << static_cast<void*>(pcm_);
  }

  // The chain stops at the first step that fails and leaves its code in err, so the single test
  // below covers all three steps.
  int err = SetAlsaPlaybackParams(requested_sample_rate);
  if (err < 0) {
    LOG(ERROR) << "Error setting ALSA playback parameters: "
               << alsa_->StrError(err);
  } else if ((err = alsa_->PcmPrepare(pcm_)) < 0) {
    LOG(ERROR) << AlsaError(alsa_.get(), "PcmPrepare", err);
  } else if ((err = alsa_->PcmStatusMalloc(&pcm_status_)) < 0) {
    LOG(ERROR) << AlsaError(alsa_.get(), "PcmStatusMalloc", err);
    // Keeps ReleaseConfiguration from freeing an object that was never allocated.
    pcm_status_ = nullptr;
  }
  if (err < 0) {
    // Write and OptimalWriteFramesCount refuse an unconfigured device.
    ReleaseConfiguration();
    return false;
  }
  // Errors before the first completed write are not reported as interruptions, since nothing has
  // been heard yet.
  first_write_pending_ = true;
  rendering_delay_ = RenderingDelay();
  return true;
}

// Can be called repeatedly and in any state, because it frees only non-null pointers and clears
// them. Clearing pcm_hw_params_ also marks the device as unconfigured. The handle stays open.
void MixerOutputStreamAlsa::ReleaseConfiguration() {
  if (!alsa_) return;
  if (pcm_status_) alsa_->PcmStatusFree(pcm_status_);
  if (pcm_hw_params_) alsa_->PcmHwParamsFree(pcm_hw_params_);
  pcm_status_ = nullptr;
  pcm_hw_params_ = nullptr;
}

// Returns a negative code on failure and leaves pcm_hw_params_ for Start to free. The order
// matters: each set call narrows the choices of the later ones, and the software parameters need
// an installed hardware configuration.
int MixerOutputStreamAlsa::SetAlsaPlaybackParams(int requested_sample_rate) {
  int err = alsa_->PcmHwParamsMalloc(&pcm_hw_params_);
  if (err < 0) {
    LOG(ERROR) << AlsaError(alsa_.get(), "PcmHwParamsMalloc", err);
    pcm_hw_params_ = nullptr;
    return err;
  }
  if ((err = alsa_->PcmHwParamsAny(pcm_, pcm_hw_params_)) < 0) {
    LOG(ERROR) << AlsaError(alsa_.get(), "PcmHwParamsAny", err);
    return err;
  }
  if ((err = alsa_->PcmHwParamsSetAccess(pcm_, pcm_hw_params_,
                                         SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) {
    LOG(ERROR) << AlsaError(alsa_.get(), "PcmHwParamsSetAccess", err);
    return err;
  }

  // Probing happens only while no format is known. A format found once is used again by later
  // calls.
  if (pcm_format_ == SND_PCM_FORMAT_UNKNOWN) {
    for (snd_pcm_format_t format : kPreferredFormats) {
      err = alsa_->PcmHwParamsTestFormat(pcm_, pcm_hw_params_, format);
      if (err == 0) {
        pcm_format_ = format;
        break;
      }
      LOG(WARNING) << "PcmHwParamsTestFormat: " << alsa_->StrError(err);
    }
    if (pcm_format_ == SND_PCM_FORMAT_UNKNOWN) {
      LOG(ERROR) << "Could not find a valid PCM format. Running "
                 << "/bin/alsa_api_test may be instructive.";
      // Here err still holds the result of the last format test, which was not 0.
      return err;
    }
  }

  if ((err = alsa_->PcmHwParamsSetFormat(pcm_, pcm_hw_params_, pcm_format_)) <
      0) {
    LOG(ERROR) << AlsaError(alsa_.get(), "PcmHwParamsSetFormat", err);
    return err;
  }
  if ((err = alsa_->PcmHwParamsSetChannels(
           pcm_, pcm_hw_params_, static_cast<unsigned>(num_channels_))) < 0) {
    LOG(ERROR) << AlsaError(alsa_.get(), "PcmHwParamsSetChannels", err);
    return err;
  }
  // The device's own rate: ALSA must not resample.
  if ((err = alsa_->PcmHwParamsSetRateResample(pcm_, pcm_hw_params_, 0)) < 0) {
    LOG(ERROR) << AlsaError(alsa_.get(), "PcmHwParamsSetRateResample", err);
    return err;
  }

  unsigned int rate =
      static_cast<unsigned int>(DetermineOutputRate(requested_sample_rate));
  // The variable goes in as the wanted rate and comes back as the granted one, and only the latter
  // is stored in sample_rate_.
  if ((err = alsa_->PcmHwParamsSetRateNear(pcm_, pcm_hw_params_, &rate,
                                           nullptr)) < 0) {
    LOG(ERROR) << AlsaError(alsa_.get(), "PcmHwParamsSetRateNear", err);
    return err;
  }
  if (static_cast<int>(rate) != requested_sample_rate) {
    LOG(WARNING) << "Requested sample rate (" << requested_sample_rate
                 << " Hz) does not match the actual sample rate (" << rate
                 << " Hz). This may lead to lower audio quality.";
  }
  LOG(INFO) << "Sample rate changed from " << sample_rate_ << " to " << rate;
  sample_rate_ = static_cast<int>(rate);

  // The call below overwrites the member with the granted size, so the wish is kept here for the
  // comparison and for Rescale.
  const snd_pcm_uframes_t requested_buffer = alsa_buffer_size_;
  if ((err = alsa_->PcmHwParamsSetBufferSizeNear(pcm_, pcm_hw_params_,
                                                 &alsa_buffer_size_)) < 0) {
    LOG(ERROR) << AlsaError(alsa_.get(), "PcmHwParamsSetBufferSizeNear", err);
    return err;
  }
  if (alsa_buffer_size_ != requested_buffer) {
    LOG(WARNING) << "Requested buffer size (" << requested_buffer
                 << " frames) does not match the actual buffer size ("
                 << alsa_buffer_size_
                 << " frames). This may lead to an increase in either audio "
                    "latency or audio underruns.";
    // A period must be smaller than the buffer. If 1024 frames were requested and 512 granted, a
    // period of 512 no longer fits and becomes 256.
    if (alsa_period_size_ >= alsa_buffer_size_) {
      LOG(ERROR) << "Configured period size (" << alsa_period_size_
                 << ") is >= actual buffer size (" << alsa_buffer_size_
                 << "); reducing to " << alsa_buffer_size_ / 2;
      alsa_period_size_ = alsa_buffer_size_ / 2;
    }
    // Both thresholds follow the buffer in proportion. When 1024 shrinks to 512, a start threshold
    // of 1024 becomes 512, so the buffer can still fill up to it and start playback.
    alsa_start_threshold_ =
        Rescale(alsa_start_threshold_, alsa_buffer_size_, requested_buffer);
    alsa_avail_min_ =
        Rescale(alsa_avail_min_, alsa_buffer_size_, requested_buffer);
  }

  const snd_pcm_uframes_t requested_period = alsa_period_size_;
  if ((err = alsa_->PcmHwParamsSetPeriodSizeNear(
           pcm_, pcm_hw_params_, &alsa_period_size_, nullptr)) < 0) {
    LOG(ERROR) << AlsaError(alsa_.get(), "PcmHwParamsSetPeriodSizeNear", err);
    return err;
  }
  if (alsa_period_size_ != requested_period) {
    LOG(WARNING) << "Requested period size (" << requested_period
                 << " frames) does not match the actual period size ("
                 << alsa_period_size_
                 << " frames). This may lead to an increase in CPU usage or "
                    "an increase in audio latency.";
  }

  if ((err = alsa_->PcmHwParams(pcm_, pcm_hw_params_)) < 0) {
    LOG(ERROR) << AlsaError(alsa_.get(), "PcmHwParams", err);
    return err;
  }
  return SetSoftwareParams();
}

// Sets when playback starts, when a writer is woken and how timestamps are taken. Runs after
// PcmHwParams, with the sizes that were granted.
int MixerOutputStreamAlsa::SetSoftwareParams() {
  snd_pcm_sw_params_t* sw_params = nullptr;
  int err = alsa_->PcmSwParamsMalloc(&sw_params);
  if (err < 0) {
    LOG(ERROR) << AlsaError(alsa_.get(), "PcmSwParamsMalloc", err);
    return err;
  }
  // Every path frees the object, also the failing ones.
  auto fail = [&](const char* operation) {
    LOG(ERROR) << AlsaError(alsa_.get(), operation, err);
    alsa_->PcmSwParamsFree(sw_params);
    return err;
  };
  if ((err = alsa_->PcmSwParamsCurrent(pcm_, sw_params)) < 0) {
    return fail("PcmSwParamsCurrent");
  }
  if ((err = alsa_->PcmSwParamsSetStartThreshold(pcm_, sw_params,
                                                 alsa_start_threshold_)) < 0) {
    return fail("PcmSwParamsSetStartThreshold");
  }
  if (alsa_buffer_size_ < alsa_start_threshold_) {
    LOG(ERROR) << "Requested start threshold (" << alsa_start_threshold_
               << " frames) is larger than the buffer size ("
               << alsa_buffer_size_
               << " frames). Audio playback will not start.";
  }
  if ((err = alsa_->PcmSwParamsSetAvailMin(pcm_, sw_params, alsa_avail_min_)) <
      0) {
    return fail("PcmSwParamsSetAvailMin");
  }
  // UpdateRenderingDelay depends on this setting and the next: the first turns timestamps on, the
  // second takes them from the raw monotonic clock that RenderingDelay promises.
  if ((err = alsa_->PcmSwParamsSetTstampMode(pcm_, sw_params,
                                             SND_PCM_TSTAMP_ENABLE)) < 0) {
    return fail("PcmSwParamsSetTstampMode");
  }
  if ((err = alsa_->PcmSwParamsSetTstampType(
           pcm_, sw_params, SND_PCM_TSTAMP_TYPE_MONOTONIC_RAW)) < 0) {
    return fail("PcmSwParamsSetTstampType");
  }
  err = alsa_->PcmSwParams(pcm_, sw_params);
  // The object is no longer needed once installed, and it is freed whether or not the install
  // worked. Start logs a failure.
  alsa_->PcmSwParamsFree(sw_params);
  return err;
}

// Tries the exact rate, then the nearest standard one, then 96000 and 48000. For 50000 the order
// is 50000, 48000, 96000, 48000. If all are refused it returns the request, and
// PcmHwParamsSetRateNear makes the choice.
int MixerOutputStreamAlsa::DetermineOutputRate(int requested_sample_rate) {
  for (int rate : {requested_sample_rate,
                   NearestStandardRate(requested_sample_rate), 96000, 48000}) {
    if (rate > 0 &&
        alsa_->PcmHwParamsTestRate(pcm_, pcm_hw_params_,
                                   static_cast<unsigned>(rate), 0) == 0) {
      return rate;
    }
  }
  LOG(ERROR) << "Even the fallback sample rate isn't supported! "
             << "Have you tried /bin/alsa_api_test on-device?";
  return requested_sample_rate;
}

int MixerOutputStreamAlsa::GetNumChannels() { return num_channels_; }

int MixerOutputStreamAlsa::GetSampleRate() { return sample_rate_; }

MixerOutputStream::RenderingDelay MixerOutputStreamAlsa::GetRenderingDelay() {
  return rendering_delay_;
}

int MixerOutputStreamAlsa::OptimalWriteFramesCount() {
  if (!pcm_ || !pcm_hw_params_) {
    LOG(WARNING) << "OptimalWriteFramesCount"
                 << "() called after failed initialization";
    return 0;
  }
  // The period granted by the device, which can differ from the configured one.
  return static_cast<int>(alsa_period_size_);
}

void MixerOutputStreamAlsa::ConvertSamples(const float* data, int data_size,
                                           int bytes_per_sample) {
  const size_t samples = static_cast<size_t>(data_size);
  const size_t needed = samples * static_cast<size_t>(bytes_per_sample);
  // The buffer only grows, so writes of a steady size allocate once and then reuse it.
  if (output_buffer_.size() < needed) output_buffer_.resize(needed);
  uint8_t* out = output_buffer_.data();
  for (size_t i = 0; i < samples; ++i) {
    switch (bytes_per_sample) {
      // Four bytes mean S32 here, because Write sends float data to the device without coming
      // through this method.
      case 4: {
        int32_t v = FloatToS32(data[i]);
        // Copies bytes because the output is a plain byte buffer and not an array of integers.
        std::memcpy(out + 4 * i, &v, 4);
        break;
      }
      case 2: {
        int16_t v = FloatToS16(data[i]);
        std::memcpy(out + 2 * i, &v, 2);
        break;
      }
      case 1:
        out[i] = FloatToU8(data[i]);
        break;
    }
  }
}

bool MixerOutputStreamAlsa::Write(const float* data, int data_size,
                                  bool* out_playback_interrupted) {
  if (!pcm_ || !pcm_hw_params_) {
    LOG(WARNING) << "Write"
                 << "() called after failed initialization";
    return false;
  }
  *out_playback_interrupted = false;
  data_size = std::max(data_size, 0);
  const int bytes_per_sample = alsa_->PcmFormatSize(pcm_format_, 1);

  // Float data is written straight from the caller's memory. Other formats are redirected to the
  // converted copy below.
  const uint8_t* position = reinterpret_cast<const uint8_t*>(data);
  if (pcm_format_ != SND_PCM_FORMAT_FLOAT_LE) {
    ConvertSamples(data, data_size, bytes_per_sample);
    position = output_buffer_.data();
  }

  // A device that has been drained or dropped is in this state and refuses frames until it is
  // prepared.
  if (alsa_->PcmState(pcm_) == SND_PCM_STATE_SETUP) {
    int err = alsa_->PcmPrepare(pcm_);
    if (err < 0) {
      LOG(ERROR) << AlsaError(alsa_.get(), "PcmPrepare", err);
      return false;
    }
  }

  const size_t bytes_per_frame = static_cast<size_t>(bytes_per_sample) *
                                 static_cast<size_t>(num_channels_);
  // Division drops an incomplete last frame: 9 samples in stereo make 4 frames. Zero frames skip
  // the loop and count as success.
  snd_pcm_sframes_t frames_left =
      num_channels_ > 0 ? data_size / num_channels_ : 0;
  while (frames_left > 0) {
    snd_pcm_sframes_t written = alsa_->PcmWritei(
        pcm_, position, static_cast<snd_pcm_uframes_t>(frames_left));
    if (written >= 0) {
      // A short write moves on by what was taken. Of 512 stereo S16 frames, 200 written advance
      // the position by 800 bytes and leave 312.
      position += static_cast<size_t>(written) * bytes_per_frame;
      frames_left -= written;
      continue;
    }
    // A failed write has moved neither position nor frames_left, so after a recovery the loop
    // offers the same frames again.
    if (!first_write_pending_) *out_playback_interrupted = true;
    if (written == -EBADFD && TryResumeFromSuspend()) continue;
    // Reached also when the resume was not possible. If this fails too, the remaining frames are
    // given up and Write returns false.
    int err = alsa_->PcmRecover(pcm_, static_cast<int>(written), 0);
    if (err < 0) {
      LOG(ERROR) << "PcmRecover error: " << alsa_->StrError(err);
      return false;
    }
  }
  first_write_pending_ = false;
  UpdateRenderingDelay();
  return true;
}

// True means that the device accepts frames again and Write should retry. False passes the error
// on to PcmRecover.
bool MixerOutputStreamAlsa::TryResumeFromSuspend() {
  if (alsa_->PcmState(pcm_) != SND_PCM_STATE_SUSPENDED) {
    LOG(WARNING) << "Alsa output is not suspended";
    return false;
  }
  if (alsa_->PcmHwParamsCanResume(pcm_hw_params_) == 0) return false;
  LOG(INFO) << "Trying to resume output";
  for (int attempt = 0; attempt < kResumeAttempts; ++attempt) {
    int err = alsa_->PcmResume(pcm_);
    if (err == -EAGAIN) {
      sleep_.Run(kResumeRetryDelay);
      continue;
    }
    if (err == 0) {
      LOG(INFO) << "ALSA output is resumed from suspended state";
      return true;
    }
    // Resuming failed for good, so the device is prepared afresh. It then starts from an empty
    // buffer.
    if (alsa_->PcmPrepare(pcm_) < 0) return false;
    LOG(INFO) << "ALSA output is recovered from suspended state";
    return true;
  }
  return false;
}

void MixerOutputStreamAlsa::UpdateRenderingDelay() {
  // Reset first, so that each early return below leaves kNoTimestamp instead of an outdated value.
  rendering_delay_ = RenderingDelay();
  if (alsa_->PcmStatus(pcm_, pcm_status_) != 0 ||
      alsa_->PcmStatusGetState(pcm_status_) != SND_PCM_STATE_RUNNING) {
    return;
  }
  snd_htimestamp_t stamp{};
  alsa_->PcmStatusGetHtstamp(pcm_status_, &stamp);
  // A zero stamp means that the device supplied none.
  if (stamp.tv_sec == 0 && stamp.tv_nsec == 0) return;
  const int64_t delay_frames = alsa_->PcmStatusGetDelay(pcm_status_);
  // Seconds and nanoseconds are joined into microseconds: 5 s and 2500000 ns give 5002500. The
  // 64-bit conversion comes first so that the product cannot overflow a narrower time type.
  rendering_delay_.timestamp_microseconds =
      int64_t{stamp.tv_sec} * 1000000 + stamp.tv_nsec / 1000;
  // Multiplying before dividing keeps the precision: 480 frames at 48000 Hz give 10000
  // microseconds.
  rendering_delay_.delay_microseconds =
      sample_rate_ == 0 ? 0 : delay_frames * 1000000 / sample_rate_;
}

void MixerOutputStreamAlsa::Stop() {
  // Comes before the test of pcm_, and does nothing when Start never ran. A second Stop returns at
  // the next line.
  ReleaseConfiguration();
  if (!pcm_) return;
  // Only a running device is drained, which waits for the queued frames to be played. In other
  // states PcmDrop ends the stream without waiting.
  if (alsa_->PcmState(pcm_) == SND_PCM_STATE_RUNNING) {
    int err = alsa_->PcmDrain(pcm_);
    if (err < 0) {
      LOG(ERROR) << "snd_pcm_drain error: " << alsa_->StrError(err);
    }
  } else {
    int err = alsa_->PcmDrop(pcm_);
    if (err < 0) {
      LOG(ERROR) << "snd_pcm_drop error: " << alsa_->StrError(err);
    }
  }
  LOG(INFO) << "snd_pcm_close: handle=" << static_cast<void*>(pcm_);
  int err = alsa_->PcmClose(pcm_);
  if (err < 0) {
    LOG(ERROR) << "snd_pcm_close error, leaking handle: "
               << alsa_->StrError(err);
  }
  // Cleared even if closing failed, so the handle is not used again and the next Start opens a new
  // one.
  pcm_ = nullptr;
}

}  // namespace ondrel::media
