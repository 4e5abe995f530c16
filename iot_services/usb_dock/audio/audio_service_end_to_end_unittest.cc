// The audio service as the dock makes it (AudioService::Create): uevents
// through the uevent dispatcher's monitor, sysfs in a scratch tree, the
// volume controller on the AudioIO thread over the teststand amplifier
// mixer, the bridge's control file, the buffer's attributes, and earcons
// from the build's pack into ALSA's file device.

#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_file.h"
#include "base/functional/bind.h"
#include "base/functional/callback_helpers.h"
#include "base/run_loop.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "device/clock_source/clock_adjuster_adaptive.h"
#include "device/clock_source/clock_adjuster_status.h"
#include "device/clock_source/clock_source_switches.h"
#include "device/clock_source/test/test_state_monitor.h"
#include "gtest/gtest.h"
#include "iot_services/common/uevent_dispatcher.h"
#include "iot_services/metrics/fake_metrics_logger.h"
#include "iot_services/usb_dock/audio/audio_io_thread.h"
#include "iot_services/usb_dock/audio/audio_service.h"
#include "testing/alsa/teststand_state.h"
#include "ui/resource/resource_bundle.h"

namespace ondrel {
namespace {

using std::string_literals::operator""s;
using Values = alsa::ScopedTeststand::Values;

constexpr char kCard[] = "teststand_amp";
constexpr char kMaster[] = "Master Playback Volume";

class AudioServiceEndToEndTest : public testing::Test {
 protected:
  // The AudioIO thread is a real thread of its own, made before the task
  // environment, which runs the thread pool's sequences (the clock loop's,
  // the state monitor's) on the main thread.
  static void SetUpTestSuite() { GetAudioIOTaskRunner(); }

  explicit AudioServiceEndToEndTest(
      base::test::TaskEnvironment::TimeSource time_source =
          base::test::TaskEnvironment::TimeSource::SYSTEM_TIME)
      : task_environment_(base::test::TaskEnvironment::MainThreadType::IO,
                          base::test::TaskEnvironment::ThreadingMode::
                              MAIN_THREAD_ONLY,
                          time_source) {
    EXPECT_TRUE(dir_.CreateUniqueTempDir());
    const base::FilePath root = dir_.GetPath();
    sys_ = root.Append("sys");
    Write(sys_.Append("devices/amp/power_status"), "1\n");
    Write(sys_.Append("devices/uac/connected_status"), "1\n");
    Write(sys_.Append("devices/uac/capture_status"), "0\n");
    bridge_ = root.Append("bridge");
    Write(bridge_, "0");
    Write(root.Append("delay"), "4000\n");
    Write(root.Append("size"), "8192\n");
    Write(root.Append("initial"), "20\n");
    earcon_out_ = root.Append("earcon.raw");

    base::CommandLine* line = command_line_.GetProcessCommandLine();
    line->AppendSwitchASCII("amp-uevent-path", "/devices/amp");
    line->AppendSwitchASCII("amp-brownout-uevent-path", "/devices/brownout");
    line->AppendSwitchASCII("usb-audio-uevent-path", "/devices/uac");
    line->AppendSwitchASCII("audio-buffer-uevent-path", "/devices/buffer");
    line->AppendSwitchPath("system-audio-control-path", bridge_);
    line->AppendSwitchPath("audio-buffer-delay-path", root.Append("delay"));
    line->AppendSwitchPath("audio-buffer-size-path", root.Append("size"));
    line->AppendSwitchPath("audio-initial-delay-path", root.Append("initial"));
    line->AppendSwitchASCII("alsa-volume-device-name", kCard);
    line->AppendSwitchASCII(
        "alsa-output-device",
        "file:FILE=\"" + earcon_out_.value() + "\",FORMAT=raw");

    // The uevent socket: the test sends on the other end.
    dispatcher_.SetSocketFactoryForTesting(base::BindRepeating(
        [](base::ScopedFD* sender) {
          int fds[2];
          EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, fds), 0);
          const int on = 1;
          setsockopt(fds[0], SOL_SOCKET, SO_PASSCRED, &on, sizeof(on));
          sender->reset(fds[1]);
          return base::ScopedFD(fds[0]);
        },
        &sender_));
  }

  ~AudioServiceEndToEndTest() override {
    service_.reset();
    FlushAudioIO();
    ui::ResourceBundle::CleanupSharedInstanceForTesting();
  }

  static void Write(const base::FilePath& path, const std::string& text) {
    ASSERT_TRUE(base::CreateDirectory(path.DirName()));
    ASSERT_TRUE(base::WriteFile(path, text));
  }
  static std::string Read(const base::FilePath& path) {
    std::string text;
    EXPECT_TRUE(base::ReadFileToString(path, &text));
    return text;
  }

  void CreateService() {
    AudioService::Environment environment;
    environment.sys_root = sys_;
    environment.earcon_pack =
        base::FilePath(EARCON_PACK_DIR).Append("resources.pak");
    environment.state_monitor = state_monitor_.get();
    service_ = AudioService::Create(&dispatcher_, &metrics_, environment);
    states_.emplace(service_->ObserveUsbAudioState());
    states_->SetChangeCallback(base::BindRepeating(
        [](AudioServiceEndToEndTest* self) {
          if (self->state_reached_ &&
              self->states_->ReadValue() == self->wanted_) {
            std::move(self->state_reached_).Run();
          }
        },
        base::Unretained(this)));
  }

  void SendUevent(const std::string& message) {
    ASSERT_TRUE(sender_.is_valid());
    ASSERT_EQ(send(sender_.get(), message.data(), message.size(), 0),
              static_cast<ssize_t>(message.size()));
  }
  void WaitForState(UsbAudioState state) {
    if (states_->ReadValue() == state) return;
    base::RunLoop loop;
    wanted_ = state;
    state_reached_ = loop.QuitClosure();
    loop.Run();
  }
  // Everything posted to the AudioIO thread so far has run.
  static void FlushAudioIO() {
    base::RunLoop loop;
    GetAudioIOTaskRunner()->PostTaskAndReply(FROM_HERE, base::DoNothing(),
                                             loop.QuitClosure());
    loop.Run();
  }
  std::optional<std::string> Record(const std::string& key) {
    return state_monitor_.Value("DockAudio." + key);
  }

  base::test::TaskEnvironment task_environment_;
  alsa::ScopedTeststand stand_;
  base::ScopedTempDir dir_;
  base::FilePath sys_;
  base::FilePath bridge_;
  base::FilePath earcon_out_;
  base::test::ScopedCommandLine command_line_;
  TestStateMonitor state_monitor_;
  FakeMetricsLogger metrics_;
  UeventDispatcher dispatcher_;
  base::ScopedFD sender_;
  std::unique_ptr<AudioService> service_;
  std::optional<ondrel::Observer<UsbAudioState>> states_;
  UsbAudioState wanted_ = UsbAudioState::kNoSoundCard;
  base::OnceClosure state_reached_;
};

TEST_F(AudioServiceEndToEndTest, FollowsTheDevicesAndDrivesThem) {
  CreateService();
  // The sysfs tree at start: amplifier on, host connected.
  EXPECT_EQ(states_->ReadValue(), UsbAudioState::kHostConnected);
  EXPECT_EQ(Record("AmpPower"), "true");
  FlushAudioIO();
  EXPECT_EQ(stand_.GetValues(kCard, kMaster), (Values{0, 0}));  // 0 dB.

  // The host starts playing: the bridge runs.
  SendUevent("change@/devices/uac\0ACTION=change\0CAPTURE_STATUS=1\0"s);
  WaitForState(UsbAudioState::kHostPlaying);
  FlushAudioIO();
  EXPECT_EQ(Read(bridge_), "1");
  EXPECT_EQ(service_->GetBufferSize(), 8192);
  EXPECT_EQ(service_->GetInitialDelay(), 20000);

  // Accepted and ignored by the clock loop: no file is written from a path
  // a debug command names.
  const base::FilePath timestamps = dir_.GetPath().Append("timestamps.bin");
  service_->SaveTimestampsForDebugging(timestamps, base::Seconds(10));
  base::RunLoop().RunUntilIdle();
  EXPECT_FALSE(base::PathExists(timestamps));

  service_->SetVolumeDb(-10);
  FlushAudioIO();
  EXPECT_EQ(stand_.GetValues(kCard, kMaster), (Values{-1000, -1000}));

  // An earcon plays to its end; the bridge and the host level come back.
  ASSERT_TRUE(service_->Play(kEarconDocking));
  for (int turns = 0; Record("EARCON_PLAYBACK") != "false"; ++turns) {
    ASSERT_LT(turns, 100000) << "the earcon never ended";
    FlushAudioIO();
    base::RunLoop().RunUntilIdle();
  }
  FlushAudioIO();
  EXPECT_EQ(Read(bridge_), "1");
  EXPECT_EQ(stand_.GetValues(kCard, kMaster), (Values{-1000, -1000}));
  EXPECT_FALSE(Read(earcon_out_).empty());

  std::optional<float> volume;
  base::RunLoop loop;
  service_->GetVolumeDb(base::BindOnce(
      [](std::optional<float>* out, base::OnceClosure done, float db) {
        *out = db;
        std::move(done).Run();
      },
      &volume, loop.QuitClosure()));
  loop.Run();
  EXPECT_NEAR(*volume, -10, 0.01);

  // The card goes away: the bridge stops with its control.
  SendUevent("remove@/devices/uac\0ACTION=remove\0"s);
  WaitForState(UsbAudioState::kNoSoundCard);
  FlushAudioIO();
  EXPECT_EQ(Read(bridge_), "0");
  EXPECT_EQ(Record("SOUND_CARD"), "removed");

  // The amplifier powers off; a card added after it is seen once that
  // uevent's effect is.
  SendUevent("change@/devices/amp\0ACTION=change\0POWER_STATUS=0\0"s);
  SendUevent("add@/devices/uac\0ACTION=add\0"s);
  WaitForState(UsbAudioState::kSoundCardConfigured);
  EXPECT_EQ(Record("AmpPower"), "false");
  EXPECT_EQ(metrics_.events(),
            std::vector<std::string>{"Quillo.Platform.Amp.PoweredOff"});
}

// The clock loop as the dock runs it: the real clock adjuster manager
// inside the audio service, its clocks on timestamp files and an
// adjustment file named by the clock switches, the buffer delay read from
// its attribute while the host plays, the amplifier's volume on the
// teststand mixer. Mock time drives the once-a-second reads.
class AudioServiceClockLoopTest : public AudioServiceEndToEndTest {
 protected:
  AudioServiceClockLoopTest()
      : AudioServiceEndToEndTest(
            base::test::TaskEnvironment::TimeSource::MOCK_TIME) {
    const base::FilePath root = dir_.GetPath();
    reference_ = root.Append("reference_timestamps");
    adjusting_ = root.Append("adjusting_timestamps");
    adjustment_ = root.Append("clock_adjustment");
    Write(adjustment_, "0\n");
    WriteTicks(adjusting_, std::vector<int64_t>(1000, 0));
    base::CommandLine* line = command_line_.GetProcessCommandLine();
    for (const char* clock : {"reference", "adjusting"}) {
      const std::string prefix = clock;
      line->AppendSwitchPath(prefix + "-timestamps-path",
                             prefix == "reference" ? reference_ : adjusting_);
      line->AppendSwitchASCII(prefix + "-timestamps-buffer-size", "1000");
      line->AppendSwitchASCII(prefix + "-expected-tick-interval-us", "1000");
    }
    line->AppendSwitchPath("clock-adjusting-path", adjustment_);
    // The clock switches are read once per process, and some of the loop's
    // lines are logged every 10th time in a process.
    ResetClockSourceSwitchesForTesting();
    ClockAdjusterAdaptive::ResetLogCountersForTesting();
  }
  ~AudioServiceClockLoopTest() override {
    service_.reset();
    task_environment_.RunUntilIdle();
    ResetClockSourceSwitchesForTesting();
  }

  static void WriteTicks(const base::FilePath& path,
                         const std::vector<int64_t>& ticks) {
    ASSERT_TRUE(base::WriteFile(
        path, std::string(reinterpret_cast<const char*>(ticks.data()),
                          ticks.size() * sizeof(int64_t))));
  }
  // Batch |b| of a reference ticking every 999 us.
  void WriteReferenceBatch(int b) {
    std::vector<int64_t> ticks;
    for (int64_t k = b * 1000; k < (b + 1) * 1000; ++k)
      ticks.push_back(1000000 + k * 999);
    WriteTicks(reference_, ticks);
  }
  int Units() { return std::atoi(Read(adjustment_).c_str()); }

  base::FilePath reference_;
  base::FilePath adjusting_;
  base::FilePath adjustment_;
};

TEST_F(AudioServiceClockLoopTest, SteersTheOutputClockFromTheTimestampFiles) {
  // A reference file still zero-filled before its first tick: nothing is
  // measured, and the clock gets the trim of a reference at rest.
  WriteTicks(reference_, std::vector<int64_t>(1000, 0));
  base::test::ScopedLogCapture log;
  CreateService();  // Host connected: the clocks start.
  task_environment_.RunUntilIdle();
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO, "Clock adjuster started"));
  task_environment_.FastForwardBy(base::Seconds(1));
  EXPECT_EQ(Read(adjustment_), "1");
  EXPECT_TRUE(log.Contains(logging::LOGGING_WARNING,
                           "Reference timestamps did not advance: 1000 of "
                           "1000 skipped"));

  // The reference ticks every 999 us: the trim heads for +1001 ppm. The
  // figures (in units of the file) are those of the reference model,
  // tools/clock_adjuster_model.py, for these batches.
  WriteReferenceBatch(1);
  task_environment_.FastForwardBy(base::Seconds(1));
  EXPECT_NEAR(Units(), 13108, 1);

  // The host plays with the buffer 7 ms below its target (the delay
  // attribute holds 4000 us): a low recovery steps the trim down 40 ppm.
  SendUevent("change@/devices/uac\0ACTION=change\0CAPTURE_STATUS=1\0"s);
  WaitForState(UsbAudioState::kHostPlaying);
  WriteReferenceBatch(2);
  task_environment_.FastForwardBy(base::Seconds(1));
  EXPECT_NEAR(Units(), 16382, 1);

  // Dry run: computed and logged, not written.
  service_->SetClockAdjusterStatus(ClockAdjusterStatus::DRY);
  WriteReferenceBatch(3);
  task_environment_.FastForwardBy(base::Seconds(1));
  EXPECT_NEAR(Units(), 16382, 1);
  EXPECT_EQ(Record("CLOCK_ADJUSTER_STATUS"), "DRY");
  EXPECT_EQ(log.CountContaining("[DRY_RUN] new_adjustment="), 1u);

  // Off: nothing is read; on again, the loop goes on where it was.
  service_->SetClockAdjusterStatus(ClockAdjusterStatus::OFF);
  WriteReferenceBatch(4);
  task_environment_.FastForwardBy(base::Seconds(3));
  EXPECT_NEAR(Units(), 16382, 1);
  EXPECT_TRUE(log.Contains(logging::LOGGING_INFO, "Clock adjuster stopped"));
  service_->SetClockAdjusterStatus(ClockAdjusterStatus::ON);
  task_environment_.FastForwardBy(base::Seconds(1));
  EXPECT_NEAR(Units(), 15042, 1);
  EXPECT_EQ(Record("CLOCK_ADJUSTER_STATUS"), "ON");

  // The trim statistics of the first 30 seconds are published.
  task_environment_.FastForwardBy(base::Seconds(30));
  const std::optional<std::string> trims =
      state_monitor_.Value("DockAudio-ClockAdjustment-30sec.");
  ASSERT_TRUE(trims);
  EXPECT_TRUE(trims->starts_with("count: ")) << *trims;
}

}  // namespace
}  // namespace ondrel
