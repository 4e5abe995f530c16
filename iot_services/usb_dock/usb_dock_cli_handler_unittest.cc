/*
 * Runs command words through a real handler wired to fakes, and checks the reply's text, its final
 * status and the calls the fakes recorded. The fixture gives each run a fresh ResponderWrapper and
 * keeps reading from it until the status is no longer pending, as a client would. A table covers
 * the commands and their refusals. Separate tests cover the usage and timeout queries, a handler
 * without audio and metrics services, and a volume answer that comes late.
 */
#include "iot_services/usb_dock/usb_dock_cli_handler.h"

#include <string>
#include <vector>

#include "base/functional/bind.h"
#include "base/test/task_environment.h"
#include "gtest/gtest.h"
#include "iot_services/usb_dock/audio/fake_audio_service.h"
#include "iot_services/usb_dock/docking/fake_docking_manager.h"
#include "iot_services/usb_dock/metrics_upload/e2e_metrics_test_interface.h"

namespace ondrel {
namespace {

using Words = std::vector<std::string>;
using Calls = std::vector<std::string>;

// Short names keep the table rows below readable; the values are the wrapper's own status codes.
constexpr int32_t kOk = ResponderWrapper::kFinished;
constexpr int32_t kFail = ResponderWrapper::kFailed;
// The reply has not ended yet.
constexpr int32_t kPending = ResponderWrapper::kMoreOutput;

// The usage text as the command-line tool shows it: one newline first,
// two at the end.
constexpr char kUsageText[] =
    "\n"
    "Usage:  <icli> usb_dock [command] [arguments..]\n"
    "    dock          Simulate Tablet docking\n"
    "    undock        Simulate Tablet undocking\n"
    "\n"
    "    volume        Get system volume\n"
    "    volume <dB>\n"
    "                  Set the system volume to |dB|.\n"
    "                  If |dB| is negative, append the minus sign after the value.\n"
    "                  e.g. \"10-\" for decreasing to -10 dB, to avoid being\n"
    "                  parsed as a switch.\n"
    "\n"
    "    usb-stream <on|off>\n"
    "                  Stream the USB audio to the amplifier or not.\n"
    "\n"
    "    play-earcon <0..3>\n"
    "                  Play sound earcons through speaker.\n"
    "      0           Startup\n"
    "      1           Dock\n"
    "      2           Fdr Countdown\n"
    "      3           Fdr Starts\n"
    "\n"
    "    adjuster <on|dry|off>\n"
    "                  Toggle the state of timestamps reading and clock adjustments.\n"
    "      on          Enable audio clock adjuster as normal.\n"
    "      dry         Enable audio clock adjuster, but no adjustment.\n"
    "      off         Disable audio clock adjuster, and no timestamps reading.\n"
    "\n"
    "    e2e-metrics-test\n"
    "                  Test end-2-end metrics flow (for eng-prod)\n"
    "\n"
    "    save-timestamps <duration> <path>\n"
    "                  Save USB reference timestamps to file.\n"
    "      duration    How long to save, specified by duration string.\n"
    "                  Minimum duration: 1s; Maximum duration: 90m\n"
    "      path        File path to save, where dockhost has write access to.\n"
    "                  Example: /tmp/timestamps.bin\n"
    "\n"
    "    buffer-delay <size|realtime|average|initial>\n"
    "                 Get delay information about the underlying audio buffer.\n"
    "      size       Get current audio data size in the buffer.\n"
    "      realtime   Get the realtime delay of the audio buffer.\n"
    "      average    Get the moving average delay of the audio buffer.\n"
    "      intial     Get the initial length of audio data to cache before playback starts.\n"
    "    buffer-delay set <initial>\n"
    "                 Set the initial length of audio data to cache before playback starts.\n"
    "                 The value must be an integer in range [5, 40] to avoid xruns.\n"
    "\n";

// Keeps a count instead of a call list; AllCalls turns it into strings so that it compares like
// the other fakes.
class FakeE2EMetricsTest : public E2EMetricsTestInterface {
 public:
  void InvokeE2EMetricsTest() override { ++invocations; }
  int invocations = 0;
};

// What has been read of one reply so far. The status starts as pending, so a command that never
// finishes can't be mistaken for one that succeeded.
struct Reply {
  std::string text;
  int32_t status = kPending;
};

class UsbDockCliHandlerTest : public ::testing::Test {
 protected:
  // Runs |words|; the reply is read as it comes.
  Reply Run(UsbDockCliHandler& handler, const Words& words) {
    // Both are replaced on each run: OnRead appends to the text, so an old reply would run into
    // the new one, and a finished wrapper has no further answer to give.
    reply_ = Reply();
    wrapper_ = base::MakeRefCounted<ResponderWrapper>();
    // Most commands have written and finished by the time this returns, before any read is asked
    // for, so the tests also rely on the wrapper keeping its output until then.
    handler.HandleCommand(words, wrapper_);
    RequestRead();
    // Returns a copy. Output that arrives later shows up in reply_ only, which the late volume
    // test depends on.
    return reply_;
  }

  void RequestRead() {
    // Unretained does not keep the fixture alive, so no read may be answered after the fixture is
    // gone.
    wrapper_->OnReadRequest(base::BindOnce(&UsbDockCliHandlerTest::OnRead,
                                           base::Unretained(this)));
  }
  void OnRead(const std::string& text, int32_t status) {
    // Text is added up over the reads, so the tests don't depend on how the wrapper splits its
    // output.
    reply_.text += text;
    reply_.status = status;
    // Each request yields one answer, so another is needed while more output may follow. A final
    // status stops the chain.
    if (status == kPending) RequestRead();
  }

  // Every call the handler made, docking manager, audio and metrics.
  Calls AllCalls() const {
    // Grouped by fake, not by time: docking calls first, then audio, then metrics. That is enough
    // here, since no table row expects more than one call.
    Calls calls = docking_.calls();
    calls.insert(calls.end(), audio_.calls().begin(), audio_.calls().end());
    for (int i = 0; i < e2e_.invocations; ++i)
      calls.push_back("InvokeE2EMetricsTest()");
    return calls;
  }

  // Clears the records only; values set on the fakes, such as the volume, stay.
  void ClearCalls() {
    docking_.ClearCalls();
    audio_.ClearCalls();
    e2e_.invocations = 0;
  }

  // Declared first, so that it is built before the fakes and the wrapper and destroyed after them.
  base::test::TaskEnvironment env_;
  FakeDockingManager docking_;
  FakeAudioService audio_;
  FakeE2EMetricsTest e2e_;
  base::scoped_refptr<ResponderWrapper> wrapper_;
  Reply reply_;
};

TEST_F(UsbDockCliHandlerTest, Commands) {
  // The usage text ends in two newlines and the reply's format adds one more, so three are
  // expected. The rejected word appears nowhere in it.
  const std::string kInvalid =
      std::string("\nInvalid command: ") + kUsageText + "\n";
  struct Case {
    Words words;
    std::string text;
    int32_t status;
    Calls calls;
    // False makes the fake audio service return no values and refuse the new initial delay. Rows
    // that leave it out get a working service.
    bool audio_answers = true;
  };
  // An empty call list is a check too: refused input must not reach any service. The rows pin both
  // sides of the limits, such as 40 and 41 ms or earcons 3 and 4. In the row with "--" the word
  // "-10" does arrive as an argument, and is refused because no digits stand before its sign.
  const Case kCases[] = {
      {{}, kInvalid, kFail, {}},
      {{"bogus"}, kInvalid, kFail, {}},
      {{"--verbose"}, kInvalid, kFail, {}},
      {{"dock"}, "\nSimulating dock state.\n", kOk, {"SimulateDocking(true)"}},
      {{"undock"}, "\nSimulating undock state.\n", kOk,
       {"SimulateDocking(false)"}},
      {{"volume"}, "\nVolume level: -3.500000 dB\n", kOk, {"GetVolumeDb()"}},
      // A leading "-" makes a switch, not a level.
      {{"volume", "-10"}, "\nVolume level: -3.500000 dB\n", kOk,
       {"GetVolumeDb()"}},
      {{"volume", "10-"}, "\nSet volume level to -10.000000 dB\n", kOk,
       {"SetVolumeDb(-10)"}},
      {{"volume", "2.5+"}, "\nSet volume level to 2.500000 dB\n", kOk,
       {"SetVolumeDb(2.5)"}},
      {{"volume", "6"}, "\nSet volume level to 6.000000 dB\n", kOk,
       {"SetVolumeDb(6)"}},
      {{"volume", "loud"}, "\nInvalid volume level: loud\n", kFail, {}},
      {{"volume", "--", "-10"}, "\nInvalid volume level: -10\n", kFail, {}},
      // Beyond what a float holds.
      {{"volume", "1e39-"}, "\nInvalid volume level: 1e39-\n", kFail, {}},
      {{"usb-stream", "on"}, "\nUSB audio streaming turned on.\n", kOk,
       {"ReleaseUsbAudioForDebugging(false)"}},
      {{"usb-stream", "off"}, "\nUSB audio streaming turned off.\n", kOk,
       {"ReleaseUsbAudioForDebugging(true)"}},
      {{"usb-stream", "maybe"},
       "\nInvalid USB stream argument specified: maybe\n", kFail, {}},
      {{"usb-stream"}, "\nNo arguments specified.\n", kFail, {}},
      {{"play-earcon", "3"}, "\nPlaying Earcon 3\n", kOk, {"Play(3)"}},
      {{"play-earcon", "0"}, "\nPlaying Earcon 0\n", kOk, {"Play(0)"}},
      {{"play-earcon", "4"}, "\nInvalid earcon specified: 4\n", kFail, {}},
      {{"play-earcon", "1x"}, "\nInvalid earcon specified: 1x\n", kFail, {}},
      {{"play-earcon"}, "\nNo earcon specified.\n", kFail, {}},
      {{"adjuster", "on"}, "", kOk, {"SetClockAdjusterStatus(ON)"}},
      {{"adjuster", "dry"}, "", kOk, {"SetClockAdjusterStatus(DRY)"}},
      {{"adjuster", "off"}, "", kOk, {"SetClockAdjusterStatus(OFF)"}},
      {{"adjuster", "fast"}, "\nInvalid adjuster status specified: fast\n",
       kFail, {}},
      {{"adjuster"}, "\nNo adjuster status specified.\n", kFail, {}},
      {{"save-timestamps", "1m30s", "/tmp/t.bin"}, "", kOk,
       {"SaveTimestampsForDebugging(/tmp/t.bin, 90000 ms)"}},
      {{"save-timestamps"}, "\nNo saving duration specified.\n", kFail, {}},
      {{"save-timestamps", "soon", "/tmp/t.bin"},
       "\nsave duration is invalid.\n", kFail, {}},
      {{"save-timestamps", "1s"}, "\nNo saving path specified.\n", kFail, {}},
      {{"e2e-metrics-test"}, "\nLaunching end-to-end metrics test.\n", kOk,
       {"InvokeE2EMetricsTest()"}},
      {{"buffer-delay"}, "\nNo command specified.\n\n", kFail, {}},
      {{"buffer-delay", "size"}, "\nBuffer size: 4096 bytes.\n\n", kOk,
       {"GetBufferSize()"}},
      {{"buffer-delay", "size"}, "\nUnable to get buffered bytes.\n\n", kFail,
       {"GetBufferSize()"}, false},
      {{"buffer-delay", "realtime"}, "\nRealtime delay: 1500 us.\n\n", kOk,
       {"GetRealtimeDelay()"}},
      {{"buffer-delay", "realtime"},
       "\nUnable to get realtime buffer delay.\n\n", kFail,
       {"GetRealtimeDelay()"}, false},
      {{"buffer-delay", "average"}, "\nAverage delay: 20000 us.\n\n", kOk,
       {"GetAverageDelay()"}},
      {{"buffer-delay", "average"},
       "\nUnable to get average buffer delay.\n\n", kFail,
       {"GetAverageDelay()"}, false},
      {{"buffer-delay", "initial"}, "\nInitial delay: 15 ms.\n\n", kOk,
       {"GetInitialDelay()"}},
      {{"buffer-delay", "initial"},
       "\nUnable to get initial buffer delay.\n\n", kFail,
       {"GetInitialDelay()"}, false},
      {{"buffer-delay", "set", "5"}, "\nSet initial delay to: 5 ms.\n\n", kOk,
       {"SetInitialDelay(5 ms)"}},
      {{"buffer-delay", "set", "40"}, "\nSet initial delay to: 40 ms.\n\n",
       kOk, {"SetInitialDelay(40 ms)"}},
      {{"buffer-delay", "set", "20"},
       "\nCannot set initial delay to: 20 ms.\n\n", kFail,
       {"SetInitialDelay(20 ms)"}, false},
      {{"buffer-delay", "set", "41"},
       "\nThe input delay is not in valid range [5, 40].\n\n", kFail, {}},
      {{"buffer-delay", "set", "4"},
       "\nThe input delay is not in valid range [5, 40].\n\n", kFail, {}},
      {{"buffer-delay", "set", "ten"},
       "\nCannot convert input delay to an integer number.\n\n", kFail, {}},
      {{"buffer-delay", "set"}, "\nNo delay specified.\n\n", kFail, {}},
      {{"buffer-delay", "latency"},
       "\nInvalid audio buffer command specified.\n\n", kFail, {}},
  };
  // One handler serves all the rows, so a command that left something behind for the next would
  // show up here.
  UsbDockCliHandler handler(&docking_, &e2e_, &audio_);
  // Neither a round number nor positive, so the reply shows that sign and fraction survive. A
  // binary float holds -3.5 exactly, so the printed digits are exact.
  audio_.volume_db = -3.5f;
  for (const Case& c : kCases) {
    // Joined only to name the failing row in the test output.
    std::string words;
    for (const std::string& word : c.words) words += word + " ";
    SCOPED_TRACE(words);
    // The fakes are shared by all rows, so without this each row would also see the calls of those
    // before it.
    ClearCalls();
    // The fake values are set anew for every row, because a row with audio_answers false would
    // otherwise spoil the ones after it. The 15000 us of initial delay set below is what the reply
    // shows as 15 ms.
    audio_.buffer_size = c.audio_answers ? std::optional<int>(4096) : std::nullopt;
    audio_.realtime_delay_us =
        c.audio_answers ? std::optional<int>(1500) : std::nullopt;
    audio_.average_delay_us =
        c.audio_answers ? std::optional<int64_t>(20000) : std::nullopt;
    audio_.initial_delay_us =
        c.audio_answers ? std::optional<int64_t>(15000) : std::nullopt;
    audio_.set_initial_delay_succeeds = c.audio_answers;
    const Reply reply = Run(handler, c.words);
    EXPECT_EQ(reply.text, c.text);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(AllCalls(), c.calls);
  }
}

// What the command-line tool asks before it runs a command.
TEST_F(UsbDockCliHandlerTest, UsageAndTimeout) {
  UsbDockCliHandler handler(&docking_, &e2e_, &audio_);
  // Starts empty, so the comparison also fails if the callback has not run by then. The callback
  // writes through a plain pointer to this local, so it must not run after the test ends.
  std::string usage;
  handler.GetUsage(base::BindOnce(
      [](std::string* out, const std::string& text) { *out = text; }, &usage));
  EXPECT_EQ(usage, kUsageText);
  // Zero differs from the expected 3000, so an answer that never came is noticed here as well.
  uint32_t timeout_ms = 0;
  handler.GetTimeout(base::BindOnce(
      [](uint32_t* out, uint32_t value) { *out = value; }, &timeout_ms));
  EXPECT_EQ(timeout_ms, 3000u);
}

TEST_F(UsbDockCliHandlerTest, AbsentServicesAnswerAFailureWithAReason) {
  const std::string kNoAudio = "\nAudio service is not available.\n";
  // Null for the metrics test and the audio service, in that order; the docking manager is still a
  // fake.
  UsbDockCliHandler handler(&docking_, nullptr, nullptr);
  const struct {
    Words words;
    std::string text;
  } kCases[] = {
      {{"volume"}, kNoAudio},
      {{"volume", "3"}, kNoAudio},
      {{"usb-stream", "on"}, kNoAudio},
      {{"play-earcon", "1"}, kNoAudio},
      {{"adjuster", "on"}, kNoAudio},
      {{"save-timestamps", "1s", "/tmp/t.bin"}, kNoAudio},
      {{"buffer-delay", "size"}, kNoAudio},
      {{"buffer-delay", "set", "10"}, kNoAudio},
      {{"e2e-metrics-test"}, "\nMetrics manager is not available.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.words[0]);
    const Reply reply = Run(handler, c.words);
    EXPECT_EQ(reply.text, c.text);
    EXPECT_EQ(reply.status, kFail);
  }
  // What does not need them still works.
  const Reply reply = Run(handler, {"dock"});
  EXPECT_EQ(reply.status, kOk);
  // The list holds this one call although nothing was cleared, so the failed commands above did
  // not touch the docking manager.
  EXPECT_EQ(docking_.calls(), Calls{"SimulateDocking(true)"});
}

TEST_F(UsbDockCliHandlerTest, VolumeIsRepliedWhenTheAudioServiceAnswers) {
  UsbDockCliHandler handler(&docking_, &e2e_, &audio_);
  // Makes the fake store the callback in volume_answer instead of running it, which leaves the
  // command open after HandleCommand returns.
  audio_.hold_volume_answer = true;
  Reply reply = Run(handler, {"volume"});
  EXPECT_EQ(reply.text, "");
  EXPECT_EQ(reply.status, kPending);

  // Running the callback writes and finishes the reply, which answers the read left waiting by
  // Run. OnRead then updates reply_, while the local reply stays the earlier copy. A OnceCallback
  // can be run only as an rvalue, hence the move.
  std::move(audio_.volume_answer).Run(0.0f);
  EXPECT_EQ(reply_.text, "\nVolume level: 0.000000 dB\n");
  EXPECT_EQ(reply_.status, kOk);
}

}  // namespace
}  // namespace ondrel
