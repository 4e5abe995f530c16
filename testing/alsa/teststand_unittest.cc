// The teststand devices behave as the audio code's tests rely on: limits
// from the device name, a running stream with a delay and a timestamp,
// injected underruns, and mixer state shared through a file with events.

#include <alsa/asoundlib.h>
#include <poll.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/alsa/teststand_state.h"

namespace alsa {
namespace {

// Fast devices that wait for data instead of underrunning, so that the
// tests do not depend on the machine's load.
constexpr char kFast[] = "teststand:SPEED=20,UNDERRUNS=false";

// Closes the device on every way out of a test, including the early return of a failed ASSERT.
struct Pcm {
  ~Pcm() {
    if (pcm) snd_pcm_close(pcm);
  }
  snd_pcm_t* pcm = nullptr;
};

// Each call narrows the same parameter set, and the first negative code skips the rest and is
// returned. The buffer size is only a request: the nearest size the device offers is used, and the
// caller isn't told which.
int Configure(snd_pcm_t* pcm, snd_pcm_format_t format, unsigned rate,
              unsigned channels, snd_pcm_uframes_t buffer) {
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  snd_pcm_hw_params_any(pcm, hw);
  int err =
      snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED);
  if (err >= 0) err = snd_pcm_hw_params_set_format(pcm, hw, format);
  if (err >= 0) err = snd_pcm_hw_params_set_channels(pcm, hw, channels);
  if (err >= 0) err = snd_pcm_hw_params_set_rate(pcm, hw, rate, 0);
  if (err >= 0) err = snd_pcm_hw_params_set_buffer_size_near(pcm, hw, &buffer);
  if (err >= 0) err = snd_pcm_hw_params(pcm, hw);
  if (err >= 0) err = snd_pcm_prepare(pcm);
  return err;
}

TEST(TeststandPcmTest, LimitsComeFromTheDeviceName) {
  Pcm p;
  ASSERT_EQ(0, snd_pcm_open(&p.pcm,
                            "teststand:FORMATS=S16_LE,RATE_MIN=48000,"
                            "RATE_MAX=48000,CHANNELS_MAX=2",
                            SND_PCM_STREAM_PLAYBACK, 0));
  snd_pcm_hw_params_t* hw = nullptr;
  snd_pcm_hw_params_alloca(&hw);
  ASSERT_LE(0, snd_pcm_hw_params_any(p.pcm, hw));
  EXPECT_EQ(0, snd_pcm_hw_params_test_format(p.pcm, hw, SND_PCM_FORMAT_S16_LE));
  // The test calls return 0 for a supported setting and a negative code otherwise, so EXPECT_GT(0,
  // ...) means "refused".
  EXPECT_GT(0,
            snd_pcm_hw_params_test_format(p.pcm, hw, SND_PCM_FORMAT_FLOAT_LE));
  EXPECT_EQ(0, snd_pcm_hw_params_test_rate(p.pcm, hw, 48000, 0));
  EXPECT_GT(0, snd_pcm_hw_params_test_rate(p.pcm, hw, 44100, 0));
  EXPECT_EQ(0, snd_pcm_hw_params_test_channels(p.pcm, hw, 2));
  EXPECT_GT(0, snd_pcm_hw_params_test_channels(p.pcm, hw, 3));
}

TEST(TeststandPcmTest, RunsWithDelayAndTimestamp) {
  Pcm p;
  ASSERT_EQ(
      0, snd_pcm_open(&p.pcm, (std::string(kFast) + ",EXTRA_DELAY=100").c_str(),
                      SND_PCM_STREAM_PLAYBACK, 0));
  ASSERT_EQ(0, Configure(p.pcm, SND_PCM_FORMAT_FLOAT_LE, 48000, 2, 1024));
  std::vector<float> frames(2 * 4096);
  // The device is opened in blocking mode and the write is four times the requested 1024-frame
  // buffer, so it can return only after the device has consumed most of the data. That is why the
  // stream must be running by the next line.
  ASSERT_EQ(4096, snd_pcm_writei(p.pcm, frames.data(), 4096));
  EXPECT_EQ(SND_PCM_STATE_RUNNING, snd_pcm_state(p.pcm));
  snd_pcm_status_t* status = nullptr;
  snd_pcm_status_alloca(&status);
  ASSERT_EQ(0, snd_pcm_status(p.pcm, status));
  // At most a buffer queued, plus the device's own latency.
  EXPECT_GE(snd_pcm_status_get_delay(status), 100);
  EXPECT_LE(snd_pcm_status_get_delay(status), 1024 + 100);
  snd_htimestamp_t stamp{};
  snd_pcm_status_get_htstamp(status, &stamp);
  EXPECT_TRUE(stamp.tv_sec != 0 || stamp.tv_nsec != 0);
  EXPECT_EQ(0, snd_pcm_drain(p.pcm));
}

TEST(TeststandPcmTest, InjectedUnderrunFailsTheWriteOnce) {
  Pcm p;
  ASSERT_EQ(0, snd_pcm_open(&p.pcm,
                            (std::string(kFast) + ",UNDERRUN_AT=1024").c_str(),
                            SND_PCM_STREAM_PLAYBACK, 0));
  ASSERT_EQ(0, Configure(p.pcm, SND_PCM_FORMAT_S16_LE, 48000, 1, 2048));
  std::vector<int16_t> frames(1024);
  EXPECT_EQ(1024, snd_pcm_writei(p.pcm, frames.data(), 1024));
  // The first 1024 frames reach the UNDERRUN_AT position, so the next write fails with -EPIPE.
  // Recovery prepares the stream again, and the last write shows that the underrun isn't repeated.
  EXPECT_EQ(-EPIPE, snd_pcm_writei(p.pcm, frames.data(), 1024));
  EXPECT_EQ(SND_PCM_STATE_XRUN, snd_pcm_state(p.pcm));
  EXPECT_EQ(0, snd_pcm_recover(p.pcm, -EPIPE, 1));
  EXPECT_EQ(1024, snd_pcm_writei(p.pcm, frames.data(), 1024));
}

// One mixer of a teststand card, as an application opens it.
class Mixer {
 public:
  // attach_ ends up holding the first error of attaching or loading, or 0. The simple element
  // class has to be registered before the load, because the load builds the elements that Find
  // looks up.
  explicit Mixer(const char* card) {
    snd_mixer_open(&mixer_, 0);
    attach_ = snd_mixer_attach(mixer_, card);
    if (attach_ == 0) snd_mixer_selem_register(mixer_, nullptr, nullptr);
    if (attach_ == 0) attach_ = snd_mixer_load(mixer_);
  }
  ~Mixer() { snd_mixer_close(mixer_); }

  int load_result() const { return attach_; }
  // Returns null when the card has no such element. The element belongs to the mixer, so it must
  // not be used after the mixer closes or the element is removed.
  snd_mixer_elem_t* Find(const char* name) {
    snd_mixer_selem_id_t* id = nullptr;
    snd_mixer_selem_id_alloca(&id);
    snd_mixer_selem_id_set_name(id, name);
    return snd_mixer_find_selem(mixer_, id);
  }
  // Waits for the card's events and handles them.
  void HandleEvents() {
    std::vector<pollfd> fds(snd_mixer_poll_descriptors_count(mixer_));
    snd_mixer_poll_descriptors(mixer_, fds.data(), fds.size());
    // Waits at most five seconds, so a missing event shows up as a failed expectation instead of a
    // hang. Callbacks run inside the handling call below, on the test's own thread.
    poll(fds.data(), fds.size(), 5000);
    snd_mixer_handle_events(mixer_);
  }

 private:
  snd_mixer_t* mixer_ = nullptr;
  int attach_ = 0;
};

int CountEvents(snd_mixer_elem_t* elem, unsigned int mask) {
  auto* count = static_cast<int*>(snd_mixer_elem_get_callback_private(elem));
  // The removal mask has all bits set, including the value bit, so it must be compared for
  // equality first. A removal adds 1000 and a value change 1, which lets one counter tell them
  // apart.
  if (mask == SND_CTL_EVENT_MASK_REMOVE) {
    *count += 1000;
  } else if (mask & SND_CTL_EVENT_MASK_VALUE) {
    *count += 1;
  }
  return 0;
}

TEST(TeststandMixerTest, ElementsRangesAndDbComeFromTheConfiguration) {
  ScopedTeststand stand;
  Mixer mixer("teststand_amp");
  ASSERT_EQ(0, mixer.load_result());
  snd_mixer_elem_t* master = mixer.Find("Master");
  ASSERT_TRUE(master);
  long min = 0, max = 0, value = 0, db = 0;
  snd_mixer_selem_get_playback_volume_range(master, &min, &max);
  EXPECT_EQ(-10239, min);
  EXPECT_EQ(0, max);
  snd_mixer_selem_get_playback_volume(master, SND_MIXER_SCHN_FRONT_LEFT,
                                      &value);
  EXPECT_EQ(-5120, value);
  // Decibels are in hundredths, so -5120 is -51.20 dB; raw values and decibels match one to one
  // here.
  EXPECT_EQ(0, snd_mixer_selem_ask_playback_vol_dB(master, -5120, &db));
  EXPECT_EQ(-5120, db);
  EXPECT_TRUE(snd_mixer_selem_has_playback_switch(master));
  EXPECT_TRUE(
      snd_mixer_selem_has_playback_channel(master, SND_MIXER_SCHN_FRONT_RIGHT));
  EXPECT_FALSE(mixer.Find("Nothing"));
}

TEST(TeststandMixerTest, ValuesPersistInTheStateFile) {
  ScopedTeststand stand;
  {
    // The inner scope closes this mixer before the second one opens, so the value read back can't
    // come from a mixer still in memory.
    Mixer mixer("teststand_amp");
    snd_mixer_elem_t* master = mixer.Find("Master");
    ASSERT_TRUE(master);
    EXPECT_EQ(0, snd_mixer_selem_set_playback_volume_all(master, -100));
  }
  // The extra parentheses keep the comma in the braces from splitting the macro's arguments. There
  // are two values because the volume was set on both channels.
  EXPECT_EQ((ScopedTeststand::Values{-100, -100}),
            stand.GetValues("teststand_amp", "Master Playback Volume"));
  Mixer again("teststand_amp");
  long value = 0;
  snd_mixer_selem_get_playback_volume(again.Find("Master"),
                                      SND_MIXER_SCHN_FRONT_LEFT, &value);
  EXPECT_EQ(-100, value);
}

TEST(TeststandMixerTest, ChangesReachOtherMixersAsEvents) {
  ScopedTeststand stand;
  Mixer writer("teststand_amp");
  Mixer watcher("teststand_amp");
  snd_mixer_elem_t* watched = watcher.Find("Master");
  ASSERT_TRUE(watched);
  int events = 0;
  snd_mixer_elem_set_callback(watched, CountEvents);
  snd_mixer_elem_set_callback_private(watched, &events);

  snd_mixer_selem_set_playback_switch_all(writer.Find("Master"), 0);
  watcher.HandleEvents();
  EXPECT_EQ(1, events);
  // Starts at 1 so that the check for 0 fails if the getter writes nothing.
  int on = 1;
  snd_mixer_selem_get_playback_switch(watched, SND_MIXER_SCHN_FRONT_LEFT, &on);
  EXPECT_EQ(0, on);

  // A change made by hand, as another program would.
  stand.SetValues("teststand_amp", "Master Playback Volume", {-10, -10});
  // One more value event takes the count from 1 to 2.
  watcher.HandleEvents();
  EXPECT_EQ(2, events);

  ScopedTeststand::State state = stand.ReadState("teststand_amp");
  // The simple mixer joins the volume and switch controls into one "Master" element, so both must
  // go before it is removed. The removal then adds 1000 to the 2 already counted. From here on the
  // element is looked up by name, since the old pointer is no longer valid.
  state.erase("Master Playback Volume");
  state.erase("Master Playback Switch");
  stand.WriteState("teststand_amp", state);
  watcher.HandleEvents();
  EXPECT_LE(1000, events);
  EXPECT_FALSE(watcher.Find("Master"));
}

TEST(TeststandMixerTest, InjectedErrorsAndFaultClearing) {
  ScopedTeststand stand;
  // The temporary mixer lives until the end of this statement, so it is closed before the next
  // card is opened.
  EXPECT_EQ(-EIO, Mixer("teststand_unreadable").load_result());

  Mixer mixer("teststand_amp");
  EXPECT_EQ(-EIO,
            snd_mixer_selem_set_playback_switch_all(mixer.Find("Broken"), 0));
  // The register is read from the state file, not through the mixer: 31 after the failed switch,
  // then 0 once "Fault Clear" is turned on.
  EXPECT_EQ((ScopedTeststand::Values{31}),
            stand.GetValues("teststand_amp", "Fault Reg 1"));
  EXPECT_EQ(
      0, snd_mixer_selem_set_playback_switch_all(mixer.Find("Fault Clear"), 1));
  EXPECT_EQ((ScopedTeststand::Values{0}),
            stand.GetValues("teststand_amp", "Fault Reg 1"));
}

}  // namespace
}  // namespace alsa
