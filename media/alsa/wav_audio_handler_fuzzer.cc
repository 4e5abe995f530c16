// WAV sounds come from a file: any bytes must parse or be refused without
// harm, and a parsed sound must copy out to its end.

#include <cstddef>
#include <cstdint>

#include "base/logging.h"
#include "media/alsa/wav_audio_handler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  logging::SetMinLogLevel(logging::LOGGING_FATAL);
  auto wav = ondrel::media::WavAudioHandler::Parse(
      reinterpret_cast<const char*>(data), size);
  if (!wav) return 0;
  auto bus = ondrel::media::PlanarAudioBuffer::Make(wav->num_channels(), 256);
  size_t offset = 0;
  while (!wav->IsPastEnd(offset)) {
    size_t copied = 0;
    if (!wav->CopyFramesTo(bus.get(), offset, &copied)) __builtin_trap();
    if (copied == 0) break;  // Only a partial frame is left.
    offset += copied;
  }
  return 0;
}
