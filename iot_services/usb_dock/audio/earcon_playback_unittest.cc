// The whole road of an earcon: the pack the build generates, the resource
// bundle, the player on the AudioIO thread and the ALSA output stream, into
// ALSA's file device.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/run_loop.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/audio/earcon_resources.h"
#include "iot_services/usb_dock/audio/earcon_tones.h"
#include "iot_services/usb_dock/audio/sounds_manager.h"
#include "ui/resource/resource_bundle.h"

namespace ondrel {
namespace {

// Plays each earcon from the plain and the gzip pack through a sounds manager into a raw file,
// then compares that file sample by sample with freshly synthesized tones. The second test needs
// no device or pack and checks the tones' length, level and ends.
const base::FilePath kGeneratedDir(EARCON_PACK_DIR);

// Ends the test's run loop when a play stops, keeping the session number for the check that
// follows. The closure can run only once, so each observer serves a single play.
class QuitOnStop : public SoundsManager::Observer {
 public:
  explicit QuitOnStop(base::OnceClosure quit) : quit_(std::move(quit)) {}
  void OnSoundPlayerStopped(int session) override {
    stopped = session;
    std::move(quit_).Run();
  }
  int stopped = 0;

 private:
  base::OnceClosure quit_;
};

TEST(EarconPlaybackTest, GeneratedEarconsPlayThroughAlsa) {
  for (const char* pack : {"resources.pak", "resources.pak.gz"}) {
    for (const EarconResource& earcon : kEarconResources) {
      SCOPED_TRACE(std::string(pack) + " " + std::to_string(earcon.sound));
      base::test::TaskEnvironment task_environment;
      base::ScopedTempDir dir;
      ASSERT_TRUE(dir.CreateUniqueTempDir());
      const base::FilePath out = dir.GetPath().Append("out.raw");
      // The switch sends the output to this pass's own file, so it is set before the manager
      // exists; the old command line returns at the end of the scope.
      base::test::ScopedCommandLine command_line;
      command_line.GetProcessCommandLine()->AppendSwitchASCII(
          "alsa-output-device", "file:FILE=\"" + out.value() + "\",FORMAT=raw");

      auto manager = CreateSoundsManager(kGeneratedDir.Append(pack));
      base::RunLoop loop;
      QuitOnStop observer(loop.QuitClosure());
      manager->SetObserver(&observer);
      EXPECT_EQ(1, manager->Play(earcon.sound));
      loop.Run();
      EXPECT_EQ(1, observer.stopped);
      // The manager holds a pointer to the observer, which is declared later and would be
      // destroyed first, so it goes here explicitly. The shared resource bundle is dropped too, as
      // the next pass may name another pack.
      manager.reset();
      ui::ResourceBundle::CleanupSharedInstanceForTesting();

      // Every sample, as float, then silence to the end of the last period.
      const std::vector<int16_t> tone =
          SynthesizeEarcon(earcon.sound, kEarconSampleRate);
      std::string written;
      ASSERT_TRUE(base::ReadFileToString(out, &written));
      std::vector<float> samples(written.size() / sizeof(float));
      std::memcpy(samples.data(), written.data(), written.size());
      ASSERT_GE(samples.size(), tone.size());
      // At most 511 frames of padding: a tone of 1000 samples may fill two 512-frame blocks, 1024
      // in all.
      EXPECT_LT(samples.size(), tone.size() + 512);
      for (size_t i = 0; i < tone.size(); ++i) {
        // Each sign has its own divisor, so 32767 maps to 1.0 and -32768 to -1.0.
        const float expected =
            tone[i] >= 0 ? tone[i] / 32767.0f : tone[i] / 32768.0f;
        ASSERT_FLOAT_EQ(expected, samples[i]) << i;
      }
      for (size_t i = tone.size(); i < samples.size(); ++i) {
        ASSERT_EQ(0.0f, samples[i]) << i;
      }
    }
  }
}

TEST(EarconTonesTest, ShortQuietAndWithoutClicks) {
  for (const EarconResource& earcon : kEarconResources) {
    SCOPED_TRACE(earcon.sound);
    const std::vector<int16_t> tone =
        SynthesizeEarcon(earcon.sound, kEarconSampleRate);
    ASSERT_FALSE(tone.empty());
    EXPECT_LE(tone.size(), size_t{kEarconSampleRate});  // At most 1 s.
    int peak = 0;
    for (int16_t s : tone) peak = std::max(peak, std::abs(int{s}));
    EXPECT_GT(peak, 8000);
    // The synthesizer's level of 0.4 gives at most 0.4 * 32767, rounded to 13107.
    EXPECT_LE(peak, 13200);
    // Ramped ends: the sound starts and ends at silence.
    EXPECT_EQ(0, tone.front());
    EXPECT_LT(std::abs(int{tone.back()}), 100);
  }
  // An unknown identifier has no notes and so yields no samples.
  EXPECT_TRUE(SynthesizeEarcon(9, kEarconSampleRate).empty());
}

}  // namespace
}  // namespace ondrel
