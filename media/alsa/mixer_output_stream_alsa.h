// MixerOutputStreamAlsa: MixerOutputStream on an ALSA PCM playback device,
// through its own ExtendedAlsaWrapper. It takes the best sample format the
// device offers (float, then 32-bit, then 16-bit integers, converting into
// a reused buffer), configures the device from switches, repairs underruns
// and a suspended device in place, and reports the delay with the device's
// timestamp.
//
// Switches (read at construction): "alsa-output-device" (at Start; default
// "default"), "alsa-output-buffer-size" (1024 frames),
// "alsa-output-period-size" (half the buffer), "alsa-output-start-threshold"
// (whole periods of the buffer), "alsa-output-avail-min" (the period).
//
// All calls come from one sequence; the ALSA calls block it.

#ifndef MEDIA_ALSA_MIXER_OUTPUT_STREAM_ALSA_H_
#define MEDIA_ALSA_MIXER_OUTPUT_STREAM_ALSA_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "base/functional/callback.h"
#include "base/time/time.h"
#include "media/alsa/alsa_wrapper.h"
#include "media/alsa/mixer_output_stream.h"

namespace ondrel::media {

class MixerOutputStreamAlsa : public MixerOutputStream {
 public:
  using SleepFunction = base::RepeatingCallback<void(base::TimeDelta)>;

  // The wrapper is created at the first Start.
  MixerOutputStreamAlsa();
  // Tests: a given wrapper, and a sleep that need not take real time.
  MixerOutputStreamAlsa(std::unique_ptr<ExtendedAlsaWrapper> alsa,
                        SleepFunction sleep);
  MixerOutputStreamAlsa(const MixerOutputStreamAlsa&) = delete;
  MixerOutputStreamAlsa& operator=(const MixerOutputStreamAlsa&) = delete;
  ~MixerOutputStreamAlsa() override;

  // MixerOutputStream:
  bool Start(int requested_sample_rate, int num_channels) override;
  int GetNumChannels() override;
  int GetSampleRate() override;
  RenderingDelay GetRenderingDelay() override;
  int OptimalWriteFramesCount() override;
  bool Write(const float* data, int data_size,
             bool* out_playback_interrupted) override;
  void Stop() override;

 private:
  // 0 or a negative ALSA error.
  int SetAlsaPlaybackParams(int requested_sample_rate);
  int SetSoftwareParams();
  int DetermineOutputRate(int requested_sample_rate);
  bool TryResumeFromSuspend();
  void UpdateRenderingDelay();
  // Frees the parameter and status objects of a configuration.
  void ReleaseConfiguration();
  void ConvertSamples(const float* data, int data_size, int bytes_per_sample);

  std::unique_ptr<ExtendedAlsaWrapper> alsa_;
  snd_pcm_t* pcm_ = nullptr;
  snd_pcm_hw_params_t* pcm_hw_params_ = nullptr;
  snd_pcm_status_t* pcm_status_ = nullptr;
  snd_pcm_format_t pcm_format_ = SND_PCM_FORMAT_UNKNOWN;
  int num_channels_ = 0;
  int sample_rate_ = 0;
  snd_pcm_uframes_t alsa_buffer_size_ = 0;
  snd_pcm_uframes_t alsa_period_size_ = 0;
  snd_pcm_uframes_t alsa_start_threshold_ = 0;
  snd_pcm_uframes_t alsa_avail_min_ = 0;
  bool first_write_pending_ = false;
  RenderingDelay rendering_delay_;
  std::vector<uint8_t> output_buffer_;
  SleepFunction sleep_;
};

}  // namespace ondrel::media

#endif  // MEDIA_ALSA_MIXER_OUTPUT_STREAM_ALSA_H_
