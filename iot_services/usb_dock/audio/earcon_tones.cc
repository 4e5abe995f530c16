#include "iot_services/usb_dock/audio/earcon_tones.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "iot_services/usb_dock/audio/earcon_resources.h"

namespace ondrel {
namespace {

// One note: a pitch (0 for a pause) held for a time.
struct Note {
  double frequency_hz;
  int duration_ms;
};

constexpr double kC5 = 523.25, kE5 = 659.26, kG5 = 783.99, kA5 = 880.0,
                 kC6 = 1046.50;

// Peak level, and the ramp at both ends of every note that keeps it from
// clicking.
constexpr double kLevel = 0.4;
constexpr int kRampMs = 5;

void AppendNote(const Note& note, int sample_rate,
                std::vector<int16_t>* samples) {
  const int frames = note.duration_ms * sample_rate / 1000;
  const int ramp = std::max(1, kRampMs * sample_rate / 1000);
  for (int i = 0; i < frames; ++i) {
    double value = 0;
    if (note.frequency_hz > 0) {
      const double envelope =
          std::min({1.0, double(i) / ramp, double(frames - 1 - i) / ramp});
      value =
          kLevel * envelope *
          std::sin(2 * std::numbers::pi * note.frequency_hz * i / sample_rate);
    }
    samples->push_back(static_cast<int16_t>(std::lround(value * 32767)));
  }
}

std::vector<Note> NotesOf(int earcon) {
  switch (earcon) {
    case kEarconStartUp:  // Rising: the dock is up.
      return {{kC5, 120}, {kG5, 120}, {kC6, 200}};
    case kEarconDocking:  // Two quick notes: the tablet is in place.
      return {{kA5, 90}, {0, 40}, {kA5, 90}};
    case kEarconFactoryResetCountdown:  // One short tick per second.
      return {{kE5, 80}};
    case kEarconFactoryResetStart:  // Falling: the reset begins.
      return {{kC6, 150}, {kG5, 150}, {kC5, 300}};
  }
  return {};
}

}  // namespace

std::vector<int16_t> SynthesizeEarcon(int earcon, int sample_rate) {
  std::vector<int16_t> samples;
  for (const Note& note : NotesOf(earcon)) {
    AppendNote(note, sample_rate, &samples);
  }
  return samples;
}

}  // namespace ondrel
