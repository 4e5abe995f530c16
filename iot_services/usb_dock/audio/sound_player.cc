#include "iot_services/usb_dock/audio/sound_player.h"

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"

namespace ondrel {

SoundPlayer::SoundPlayer(std::string_view data,
                         std::unique_ptr<media::MixerOutputStream> output,
                         base::OnceClosure on_stopped)
    : data_(data),
      wav_(media::WavAudioHandler::Parse(data.data(), data.size())),
      output_(std::move(output)),
      on_stopped_(std::move(on_stopped)) {
  if (!wav_) {
    // Nothing to play (no resource, or not a WAV file this reader takes):
    // report the stop at once rather than never.
    LOG(ERROR) << "No playable sound data (" << data_.size() << " bytes)";
    Stop();
    return;
  }
  if (!media::MixerOutputStream::IsPlayableSampleRate(wav_->sample_rate())) {
    LOG(ERROR) << "No playable sound data (sample rate "
               << wav_->sample_rate() << " Hz)";
    Stop();
    return;
  }
  timer_.Start(FROM_HERE, kOpenRetryDelay,
               base::BindRepeating(&SoundPlayer::StartOutputStream,
                                   weak_factory_.GetWeakPtr()));
  StartOutputStream();
}

SoundPlayer::~SoundPlayer() {
  if (!stopped_) Stop();
}

void SoundPlayer::StartOutputStream() {
  if (output_->Start(static_cast<int>(wav_->sample_rate()), 1)) {
    const int frames = output_->OptimalWriteFramesCount();
    if (frames <= 0) {
      LOG(ERROR) << "Cannot open MixerOutputStream";
      Stop();
      return;
    }
    if (output_->GetSampleRate() != static_cast<int>(wav_->sample_rate())) {
      LOG(WARNING) << "The sound's rate is " << wav_->sample_rate()
                   << " Hz, the output's " << output_->GetSampleRate()
                   << " Hz: it plays at the output's.";
    }
    buffer_ = media::PlanarAudioBuffer::Make(wav_->num_channels(), frames);
    timer_.Start(FROM_HERE, base::TimeDelta(),
                 base::BindRepeating(&SoundPlayer::WriteNextChunk,
                                     weak_factory_.GetWeakPtr()));
    return;
  }
  if (open_retries_left_ > 0) {
    --open_retries_left_;  // The next tick tries again.
    return;
  }
  LOG(ERROR) << "Cannot open MixerOutputStream";
  Stop();
}

void SoundPlayer::WriteNextChunk() {
  size_t copied = 0;
  wav_->CopyFramesTo(buffer_.get(), position_, &copied);
  // Mono output: the sound's first channel.
  bool interrupted = false;
  output_->Write(buffer_->channel(0), buffer_->frames(), &interrupted);
  position_ += copied;
  // Done at the end, or when only part of a frame is left (it never plays,
  // so waiting for it would play silence for ever).
  if (wav_->IsPastEnd(position_) ||
      wav_->data_size() - position_ < wav_->bytes_per_frame()) {
    Stop();
  }
}

void SoundPlayer::Stop() {
  timer_.Stop();
  output_->Stop();
  if (on_stopped_) std::move(on_stopped_).Run();
  stopped_ = true;
}

}  // namespace ondrel
