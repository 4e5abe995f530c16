/*
 * Runs SoundsManagerImpl with real players, real WAV data and a resource pack in a temporary
 * directory; only the output streams are fakes, which write what they see into a StreamLog. The
 * manager, the players and their timers share the test's sequence under mock time, so a player
 * does nothing until the test runs the tasks. A test therefore sets up the pack or the stream
 * results, calls Play, runs the tasks or moves the clock, and then compares the stream log, the
 * observer's sessions and the log lines.
 */
#include "iot_services/usb_dock/audio/sounds_manager_impl.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "gtest/gtest.h"
#include "media/alsa/wav_writer.h"
#include "ui/resource/data_pack_writer.h"
#include "ui/resource/resource_bundle.h"

namespace ondrel {
namespace {

// What the players' output streams saw, kept by the test.
struct StreamLog {
  std::vector<std::pair<int, int>> starts;  // (rate, channels)
  // Each Start takes one result from the front, and an empty queue means success: {false, false}
  // makes the third attempt the first to open.
  std::deque<bool> start_results;           // Then true.
  std::vector<std::vector<float>> writes;
  std::vector<base::TimeTicks> write_times;
  int stops = 0;
  // Sets the size of the player's buffer and so of each write.
  int frames_per_write = 256;
};

class FakeOutputStream : public media::MixerOutputStream {
 public:
  explicit FakeOutputStream(StreamLog* log) : log_(log) {}

  bool Start(int requested_sample_rate, int num_channels) override {
    log_->starts.push_back({requested_sample_rate, num_channels});
    // Kept even when the start fails. GetSampleRate thus returns the rate asked for, and the
    // player sees no mismatch to warn about.
    rate_ = requested_sample_rate;
    if (log_->start_results.empty()) return true;
    bool result = log_->start_results.front();
    log_->start_results.pop_front();
    return result;
  }
  int GetNumChannels() override { return 1; }
  int GetSampleRate() override { return rate_; }
  RenderingDelay GetRenderingDelay() override { return {}; }
  int OptimalWriteFramesCount() override { return log_->frames_per_write; }
  bool Write(const float* data, int data_size,
             bool* out_playback_interrupted) override {
    // The samples are copied because the player fills the same buffer again for its next write.
    log_->writes.emplace_back(data, data + data_size);
    log_->write_times.push_back(base::TimeTicks::Now());
    *out_playback_interrupted = false;
    return true;
  }
  void Stop() override { ++log_->stops; }

 private:
  StreamLog* const log_;
  int rate_ = 0;
};

class RecordingObserver : public SoundsManager::Observer {
 public:
  void OnSoundPlayerStopped(int session) override {
    stopped.push_back(session);
  }
  std::vector<int> stopped;
};

// Sounds 0 to 2 are 16-bit mono ramps of 1000, 600 and 300 frames; sound 3
// has no resource in the pack.
class SoundsManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.CreateUniqueTempDir());
    ui::DataPackContents contents;
    for (int sound : {0, 1, 2}) {
      // Resource 36000 + sound is where the manager looks for these three sounds, so the numbers
      // here must agree with kEarconResources.
      contents.resources[static_cast<uint16_t>(36000 + sound)] =
          media::PcmWav16(Ramp(1000 - 400 * (sound > 0) - 300 * (sound > 1)), 1,
                          16000);
    }
    SetUpPack(contents);
  }

  void TearDown() override {
    // The reset only posts the deletion of a live player. The tasks must run before the resource
    // bundle goes, since the player reads its bytes through a view.
    manager_.reset();
    task_environment_.RunUntilIdle();
    ui::ResourceBundle::CleanupSharedInstanceForTesting();
  }

  // Each sample differs from the others, so a value shows its position. Values fit 16 bits up to
  // 3277 frames (3276 * 10 = 32760).
  static std::vector<int16_t> Ramp(int frames) {
    std::vector<int16_t> samples;
    for (int i = 0; i < frames; ++i) samples.push_back(int16_t(i * 10));
    return samples;
  }

  // Tests call this again to replace the pack from SetUp. The new manager counts its sessions from
  // 1 again. No tasks run between the two resets, so no player may be alive when it is called.
  void SetUpPack(const ui::DataPackContents& contents) {
    manager_.reset();
    ui::ResourceBundle::CleanupSharedInstanceForTesting();
    base::FilePath pack = dir_.GetPath().Append("resources.pak");
    ASSERT_TRUE(base::WriteFile(pack, ui::BuildDataPack(contents)));
    ui::ResourceBundle::InitSharedBundle("en-US", nullptr, false);
    // Players live on the test's own sequence, streams are fakes.
    auto factory = base::BindRepeating(
        [](StreamLog* log, std::string_view data,
           base::OnceClosure on_stopped) {
          // Even on the same sequence the player is made by a posted task, not inside Play.
          return base::SequenceBound<SoundPlayer>(
              base::SequencedTaskRunner::GetCurrentDefault(), data,
              std::make_unique<FakeOutputStream>(log), std::move(on_stopped));
        },
        &streams_);
    manager_ = std::make_unique<SoundsManagerImpl>(std::move(factory), pack);
    manager_->SetObserver(&observer_);
  }

  // All samples written, in order.
  std::vector<float> Written() const {
    // Includes the zeros that pad the last write of a sound.
    std::vector<float> all;
    for (const auto& write : streams_.writes) {
      all.insert(all.end(), write.begin(), write.end());
    }
    return all;
  }

  // Declared first, so it exists before the manager asks for the current task runner and goes
  // after the other members.
  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::TimeSource::MOCK_TIME};
  base::ScopedTempDir dir_;
  StreamLog streams_;
  RecordingObserver observer_;
  std::unique_ptr<SoundsManagerImpl> manager_;
};

TEST_F(SoundsManagerTest, PlaysASoundToItsEnd) {
  base::test::ScopedLogCapture log;
  EXPECT_EQ(1, manager_->Play(0));
  task_environment_.RunUntilIdle();
  EXPECT_EQ((std::vector<std::pair<int, int>>{{16000, 1}}), streams_.starts);
  // 1000 frames in writes of 256: four writes, the last padded with zeros.
  ASSERT_EQ(4u, streams_.writes.size());
  const std::vector<float> written = Written();
  // The last sample is 999 * 10 = 9990, scaled by 32767. Index 1000 is the first of the 24 padding
  // zeros (4 * 256 = 1024).
  EXPECT_FLOAT_EQ(999 * 10 / 32767.0f, written[999]);
  EXPECT_EQ(0.0f, written[1000]);
  // The player stopped itself at the end, so its destructor does not stop the stream again.
  EXPECT_EQ(1, streams_.stops);
  EXPECT_EQ(std::vector<int>{1}, observer_.stopped);
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO,
                           "Playback starts: sound=0,session=1"));
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO, "Playback stops: session=1"));
}

TEST_F(SoundsManagerTest, ANewSoundReplacesThePlayingOne) {
  EXPECT_EQ(1, manager_->Play(1));
  // No task has run yet. The first player is then made, opens its stream and is deleted before its
  // write timer fires, which is why there are two starts. The second writes 256, 256 and 88
  // frames.
  EXPECT_EQ(2, manager_->Play(1));
  task_environment_.RunUntilIdle();
  // The first player went before writing; its stop kept its own session.
  EXPECT_EQ((std::vector<int>{1, 2}), observer_.stopped);
  EXPECT_EQ(2u, streams_.starts.size());
  EXPECT_EQ(3u, streams_.writes.size());  // 600 frames of the second.
}

TEST_F(SoundsManagerTest, StopEndsOnlyTheLatestSession) {
  manager_->Play(0);
  // Session 1 is the latest; 0 was never handed out and 2 not yet, so both calls are ignored.
  manager_->Stop(0);
  manager_->Stop(2);
  task_environment_.RunUntilIdle();
  EXPECT_EQ(std::vector<int>{1}, observer_.stopped);
  EXPECT_EQ(4u, streams_.writes.size());  // Played to its end.

  manager_->Play(0);
  // The same call as above now matches, because this Play was given session 2. The count of writes
  // stays at the first sound's four.
  manager_->Stop(2);
  task_environment_.RunUntilIdle();
  EXPECT_EQ((std::vector<int>{1, 2}), observer_.stopped);
  EXPECT_EQ(4u, streams_.writes.size());  // Stopped before any write.
}

TEST_F(SoundsManagerTest, UnknownSoundCreatesNoSession) {
  base::test::ScopedLogCapture log;
  EXPECT_EQ(std::nullopt, manager_->Play(7));
  EXPECT_TRUE(log.Contains(
      logging::LOGGING_ERROR,
      "Cannot find sound resource for sound=7. Playback session not created."));
  // The failed Play used no number, so the first session is still 1.
  EXPECT_EQ(1, manager_->Play(2));
}

// A sound without data in the pack stops at once instead of never.
TEST_F(SoundsManagerTest, SoundWithoutDataStopsAtOnce) {
  // Play hands out a session all the same: the missing data is only noticed by the player, which
  // stops before it tries to open the stream.
  EXPECT_EQ(1, manager_->Play(3));
  task_environment_.RunUntilIdle();
  EXPECT_EQ(std::vector<int>{1}, observer_.stopped);
  EXPECT_TRUE(streams_.starts.empty());
  EXPECT_TRUE(streams_.writes.empty());
}

// A rate no output can play (2^31 Hz and above do not even fit the
// stream's int) stops at once, as a sound without data does; the highest
// rate an output plays is handed to the stream.
TEST_F(SoundsManagerTest, SoundAtAnUnplayableRateStopsAtOnce) {
  const struct {
    uint32_t rate;
    bool plays;
  } cases[] = {
      {2147483648u, false},
      {4294967295u, false},
      {768001, false},
      {768000, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    ui::DataPackContents contents;
    contents.resources[36000] = media::PcmWav16(Ramp(100), 1, c.rate);
    SetUpPack(contents);
    // The factory holds the address of streams_, so assigning to it clears the log while the
    // pointer stays good.
    streams_ = StreamLog();
    observer_.stopped.clear();
    base::test::ScopedLogCapture log;
    EXPECT_EQ(1, manager_->Play(0));
    task_environment_.RunUntilIdle();
    EXPECT_EQ(std::vector<int>{1}, observer_.stopped);
    // A playable sound of 100 frames fits in one write of 256.
    EXPECT_EQ(c.plays ? 1u : 0u, streams_.starts.size());
    EXPECT_EQ(c.plays ? 1u : 0u, streams_.writes.size());
    EXPECT_EQ(!c.plays,
              log.Contains(logging::LOGGING_ERROR,
                           "No playable sound data (sample rate " +
                               std::to_string(c.rate) + " Hz)"));
  }
}

TEST_F(SoundsManagerTest, OpensOnTheThirdAttempt) {
  streams_.start_results = {false, false};
  const base::TimeTicks played = base::TimeTicks::Now();
  manager_->Play(2);
  // Attempts fall at 0, 10 and 20 ms, so 19 ms covers just the two that fail.
  task_environment_.FastForwardBy(base::Milliseconds(19));
  EXPECT_EQ(2u, streams_.starts.size());
  EXPECT_TRUE(streams_.writes.empty());
  task_environment_.FastForwardBy(base::Milliseconds(1));
  EXPECT_EQ(3u, streams_.starts.size());
  ASSERT_FALSE(streams_.write_times.empty());
  // The write timer has no delay, so the first write comes at the same mock time as the attempt
  // that opened the stream.
  EXPECT_EQ(base::Milliseconds(20), streams_.write_times[0] - played);
  EXPECT_EQ(std::vector<int>{1}, observer_.stopped);
}

TEST_F(SoundsManagerTest, GivesUpAfterElevenAttempts) {
  // Eleven is the first attempt plus kOpenRetries (10), at 0, 10, ... 100 ms.
  streams_.start_results = std::deque<bool>(11, false);
  base::test::ScopedLogCapture log;
  manager_->Play(2);
  // Ten attempts have failed by now, the last at 90 ms; the stop must wait for the one at 100 ms.
  task_environment_.FastForwardBy(base::Milliseconds(99));
  EXPECT_TRUE(observer_.stopped.empty());
  task_environment_.FastForwardBy(base::Milliseconds(1));
  EXPECT_EQ(11u, streams_.starts.size());
  EXPECT_TRUE(
      log.Contains(logging::LOGGING_ERROR, "Cannot open MixerOutputStream"));
  EXPECT_EQ(std::vector<int>{1}, observer_.stopped);
  // Giving up also stops the timer, so more time brings no further attempt.
  task_environment_.FastForwardBy(base::Seconds(1));
  EXPECT_EQ(11u, streams_.starts.size());
}

TEST_F(SoundsManagerTest, StereoSoundPlaysItsFirstChannel) {
  ui::DataPackContents contents;
  std::vector<int16_t> stereo;
  for (int i = 0; i < 300; ++i) {
    stereo.push_back(int16_t(i * 20));  // Left.
    // A constant that the left channel never takes, so mixed or swapped channels would show in the
    // samples.
    stereo.push_back(-1000);            // Right.
  }
  contents.resources[36000] = media::PcmWav16(stereo, 2, 22050);
  SetUpPack(contents);
  manager_->Play(0);
  task_environment_.RunUntilIdle();
  EXPECT_EQ((std::vector<std::pair<int, int>>{{22050, 1}}), streams_.starts);
  const std::vector<float> written = Written();
  // 300 frames need two writes of 256; the last 212 samples are padding.
  ASSERT_EQ(512u, written.size());
  for (int i = 0; i < 300; ++i) {
    EXPECT_FLOAT_EQ(i * 20 / 32767.0f, written[i]) << i;
  }
  EXPECT_EQ(0.0f, written[300]);
}

// A data length that is not a whole number of frames still ends.
TEST_F(SoundsManagerTest, PartialTrailingFrameEndsTheSound) {
  ui::DataPackContents contents;
  // Two 16-bit channels make 4 bytes a frame, so 1026 bytes are 256 frames and 2 bytes over. The
  // first write moves the position to 1024; the 2 bytes left are less than a frame, and the player
  // stops after that one write.
  contents.resources[36000] = media::WavFile(
      {media::WavFmtChunk(1, 2, 8000, 16),
       media::WavChunk("data", std::string(4 * 256 + 2, '\x01'))});
  SetUpPack(contents);
  manager_->Play(0);
  task_environment_.RunUntilIdle();
  EXPECT_EQ(1u, streams_.writes.size());
  EXPECT_EQ(std::vector<int>{1}, observer_.stopped);
}

TEST_F(SoundsManagerTest, StopsOfAGoneManagerAreDropped) {
  manager_->Play(0);
  // The player has not been made yet; its making and its deletion are both still posted. Its
  // destructor stops the stream, hence the one stop, but the report finds the manager gone.
  manager_.reset();
  task_environment_.RunUntilIdle();
  EXPECT_TRUE(observer_.stopped.empty());
  EXPECT_EQ(1, streams_.stops);
}

TEST_F(SoundsManagerTest, ClearedObserverHearsNothing) {
  // The stop still reaches the manager, which then finds no observer to tell.
  manager_->ClearObserver();
  manager_->Play(2);
  task_environment_.RunUntilIdle();
  EXPECT_TRUE(observer_.stopped.empty());
}

}  // namespace
}  // namespace ondrel
