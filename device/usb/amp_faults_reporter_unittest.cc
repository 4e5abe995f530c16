/*
 * Drives the reporter from its switches and a FIFO of input records, and checks what comes out:
 * metrics, log lines and the mixer values of a test card. The switches are read at construction,
 * so a test sets them before MakeReporter(). Written records wait in the FIFO until the run loop
 * goes idle, so expectations on them follow RunUntilIdle(). Where the log capture starts matters
 * too: most tests open it after construction to see only what an event causes, while the start
 * failures open it before.
 */
#include "device/usb/amp_faults_reporter.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/files/file_util.h"
#include "base/files/scoped_file.h"
#include "base/run_loop.h"
#include "base/test/scoped_command_line.h"
#include "base/test/scoped_log_capture.h"
#include "base/test/scoped_temp_dir.h"
#include "base/test/task_environment.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "iot_services/metrics/fake_metrics_logger.h"
#include "testing/alsa/teststand_state.h"
#include "testing/log_lines.h"

namespace ondrel {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::IsSupersetOf;
using testing_support::LogLines;

// Names the card both in the reporter's switch and in the queries to the test card, so the two
// look at the same mixer.
constexpr char kCard[] = "teststand_amp";
// KEY_PROG1 is 148 in the kernel's key codes, the number that StartFailures spells out as text.
constexpr int kFaultKey = KEY_PROG1;

// The real library, except that volume reads of the element named
// |failing_read| fail, as a broken codec's would.
class FlakyAlsaWrapper : public media::AlsaWrapper {
 public:
  // The name is compared with each element's own name, so one wrapper breaks one register and
  // leaves its neighbours readable.
  explicit FlakyAlsaWrapper(std::string failing_read)
      : failing_read_(std::move(failing_read)) {}
  // Only the playback volume read is replaced. Looking up elements, testing their capabilities and
  // writing the clear switch still go to the real library.
  int MixerSelemGetPlaybackVolume(snd_mixer_elem_t* elem,
                                  snd_mixer_selem_channel_id_t channel,
                                  long* value) override {
    // ALSA returns errors as negative errno values; EIO is the one whose text, "Input/output
    // error", the log expectation names.
    if (failing_read_ == MixerSelemName(elem)) return -EIO;
    return AlsaWrapper::MixerSelemGetPlaybackVolume(elem, channel, value);
  }

 private:
  const std::string failing_read_;
};

// The fault key's input device is a FIFO the test writes records into;
// the amplifier's mixer is the teststand_amp card.
class AmpFaultsReporterTest : public testing::Test {
 protected:
  // Checks here are EXPECT and not ASSERT, because a fatal assertion returns from its function and
  // cannot be used in a constructor.
  AmpFaultsReporterTest() {
    EXPECT_TRUE(dir_.CreateUniqueTempDir());
    fifo_path_ = dir_.GetPath().Append("event0");
    EXPECT_EQ(mkfifo(fifo_path_.value().c_str(), 0600), 0);
    // Held open for reading and writing, so the reporter's open does not
    // wait for a writer and end of file comes only when the test says.
    writer_.reset(open(fifo_path_.value().c_str(), O_RDWR | O_CLOEXEC));
    EXPECT_TRUE(writer_.is_valid());
    // The list is untidy on purpose: a blank after a comma, an empty entry and a trailing blank.
    // The first test expects just three registers from it, with the outer blanks gone and the
    // empty entry dropped.
    SetSwitches("Fault Reg 1, Fault Reg 2,,Master ", "Fault Clear");
  }

  // May be called again within a test: a switch appended later replaces the earlier value of the
  // same name. It affects only reporters built afterwards.
  void SetSwitches(const std::string& mixers, const std::string& clear) {
    base::CommandLine* line = command_line_.GetProcessCommandLine();
    line->AppendSwitchASCII("alsa-amp-device-name", kCard);
    line->AppendSwitchASCII("amp-fault-mixers", mixers);
    line->AppendSwitchASCII("amp-fault-key-code",
                            std::to_string(kFaultKey));
    line->AppendSwitchASCII("amp-fault-clear-mixer", clear);
    line->AppendSwitchPath("input-event-path", fifo_path_);
  }

  // The reporter takes ownership of the wrapper but only borrows metrics_. Tests hold the reporter
  // in a local, so it is gone before the fixture's members are.
  std::unique_ptr<AmpFaultsReporter> MakeReporter(
      std::unique_ptr<media::AlsaWrapper> alsa =
          std::make_unique<media::AlsaWrapper>()) {
    return std::make_unique<AmpFaultsReporter>(&metrics_, std::move(alsa));
  }

  // A failed ASSERT leaves only this helper, and the calling test goes on. POSIX makes pipe writes
  // this small atomic, so a record arrives whole.
  void WriteBytes(const void* data, size_t size) {
    ASSERT_EQ(write(writer_.get(), data, size), static_cast<ssize_t>(size));
  }
  void SendEvent(uint16_t type, uint16_t code, int32_t value) {
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    // Two 8-byte time fields, two 2-byte fields and a 4-byte value make 24. The piece of 10 bytes
    // sent in PiecesOfARecordAreDropped counts on being shorter than this.
    static_assert(sizeof(event) == 24);
    WriteBytes(&event, sizeof(event));
  }

  // Watching a file descriptor needs a message pump that handles I/O, which the default main
  // thread type does not promise.
  base::test::TaskEnvironment task_environment_{
      base::test::TaskEnvironment::MainThreadType::IO};
  alsa::ScopedTeststand stand_;
  base::ScopedTempDir dir_;
  base::FilePath fifo_path_;
  base::ScopedFD writer_;
  // Puts the process's command line back after each test, so switches set in one do not reach the
  // next.
  base::test::ScopedCommandLine command_line_;
  FakeMetricsLogger metrics_;
};

TEST_F(AmpFaultsReporterTest, FaultReadsTheRegistersAndClears) {
  auto reporter = MakeReporter();
  EXPECT_TRUE(reporter->watching());
  base::test::ScopedLogCapture log;
  SendEvent(EV_KEY, kFaultKey, 1);
  base::RunLoop().RunUntilIdle();
  // The order is part of the check: the fault event first, then the registers as the switch lists
  // them. Blanks inside a name become dashes in the metric, and 31 is the 0x1f of the log line.
  EXPECT_THAT(metrics_.events(),
              ElementsAre("Quillo.Platform.Amp.Faults",
                          "Quillo.Platform.Amp.Fault.Register.Fault-Reg-1=31",
                          "Quillo.Platform.Amp.Fault.Register.Fault-Reg-2=0",
                          "Quillo.Platform.Amp.Fault.Register.Master=1"));
  EXPECT_THAT(LogLines(log),
              IsSupersetOf({"ERROR: Amplifier faults reported",
                            "INFO: Fault Mixer \"Fault Reg 1\": 0x1f",
                            "INFO: Fault Mixer \"Fault Reg 2\": 0x0",
                            "INFO: Fault Mixer \"Master\": 0x1"}));
  // The clear switch is on, and the card cleared the registers with it.
  EXPECT_EQ(stand_.GetValues(kCard, "Fault Clear Playback Switch"),
            alsa::ScopedTeststand::Values{1});
  // The register is 0 now although 31 was recorded, which shows that the read came before the
  // clear.
  EXPECT_EQ(stand_.GetValues(kCard, "Fault Reg 1"),
            alsa::ScopedTeststand::Values{0});
}

TEST_F(AmpFaultsReporterTest, ReleaseAndOtherEventsReadNothing) {
  auto reporter = MakeReporter();
  base::test::ScopedLogCapture log;
  SendEvent(EV_KEY, kFaultKey, 0);        // Cleared.
  SendEvent(EV_KEY, kFaultKey + 1, 1);    // Another key.
  // Carries the right code under the wrong type, so matching on the code alone would fail here.
  SendEvent(EV_SW, kFaultKey, 1);         // Not a key.
  SendEvent(EV_SYN, SYN_REPORT, 0);
  base::RunLoop().RunUntilIdle();
  EXPECT_THAT(metrics_.events(), IsEmpty());
  // An exact list: of the four records, only the release leaves a line.
  EXPECT_THAT(LogLines(log), ElementsAre("INFO: Amplifier faults cleared"));
  EXPECT_EQ(stand_.GetValues(kCard, "Fault Clear Playback Switch"),
            alsa::ScopedTeststand::Values{0});
  EXPECT_TRUE(reporter->watching());
}

TEST_F(AmpFaultsReporterTest, UnreadableRegistersAreSkipped) {
  // Three of the four entries fail, each in its own way, and the good one stands last, so its
  // metric shows that a failure does not end the loop.
  SetSwitches("Nope,Fault Reg 1,Fault Status,Fault Reg 2", "Fault Clear");
  auto reporter =
      MakeReporter(std::make_unique<FlakyAlsaWrapper>("Fault Reg 1"));
  base::test::ScopedLogCapture log;
  SendEvent(EV_KEY, kFaultKey, 2);  // Any positive value reports.
  base::RunLoop().RunUntilIdle();
  EXPECT_THAT(metrics_.events(),
              ElementsAre("Quillo.Platform.Amp.Faults",
                          "Quillo.Platform.Amp.Fault.Register.Fault-Reg-2=0"));
  EXPECT_THAT(
      LogLines(log),
      IsSupersetOf({"ERROR: Invalid amp fault mixer Nope. Not able to access "
                    "its value.",
                    "ERROR: Unable to check state of Fault Reg 1: "
                    "Input/output error",
                    // Only a capture switch: neither kind of register.
                    "ERROR: Unknown control type of Fault Status"}));
  // Unreadable registers do not hold back the clear.
  EXPECT_EQ(stand_.GetValues(kCard, "Fault Clear Playback Switch"),
            alsa::ScopedTeststand::Values{1});
}

// Each clear control that cannot clear: its error, after the registers.
TEST_F(AmpFaultsReporterTest, ClearFailures) {
  const struct {
    const char* clear;
    const char* error;
  } kCases[] = {
      {"", "ERROR: Invalid amp fault clear mixer . Not able to clear "
           "amplifier faults."},
      {"Nope", "ERROR: Invalid amp fault clear mixer Nope. Not able to clear "
               "amplifier faults."},
      {"Fault Reg 2", "ERROR: Unable to clear amplifier faults \"Fault Reg "
                      "2\" since it is not a switch mixer. "},
      {"Broken", "ERROR: Unable to clear amplifier faults: Input/output "
                 "error"},
  };
  // Off, so that switching it on reaches the failing write.
  stand_.SetValues(kCard, "Broken Playback Switch", {0});
  // Each turn's reporter is destroyed at the end of the body, so two never compete for records in
  // the one FIFO.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.clear);
    SetSwitches("Fault Reg 1", c.clear);
    auto reporter = MakeReporter();
    base::test::ScopedLogCapture log;
    SendEvent(EV_KEY, kFaultKey, 1);
    base::RunLoop().RunUntilIdle();
    std::vector<std::string> lines = LogLines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.error);
    // Holds in every turn because no case manages to clear: the register keeps its 31 from one
    // case to the next.
    EXPECT_THAT(lines, testing::Contains("INFO: Fault Mixer \"Fault Reg 1\": "
                                         "0x1f"));
  }
}

TEST_F(AmpFaultsReporterTest, PiecesOfARecordAreDropped) {
  auto reporter = MakeReporter();
  const char piece[10] = {};
  WriteBytes(piece, sizeof(piece));
  // The loop has to run between the two writes. Otherwise the 10 bytes and the 24 of the record
  // would lie in the FIFO as one run of 34.
  base::RunLoop().RunUntilIdle();
  EXPECT_TRUE(reporter->watching());
  // A whole record after the piece is understood, so the 10 bytes were discarded and not joined to
  // its front.
  SendEvent(EV_KEY, kFaultKey, 1);
  base::RunLoop().RunUntilIdle();
  EXPECT_THAT(metrics_.events(), testing::Contains("Quillo.Platform.Amp.Faults"));
}

// End of file (the device gone, the writer closed) stops the watch rather
// than waking the main thread for ever.
TEST_F(AmpFaultsReporterTest, EndOfFileStopsTheWatch) {
  auto reporter = MakeReporter();
  base::test::ScopedLogCapture log;
  // Closes the only writing end. A FIFO at end of file stays readable, which is why a watch left
  // in place would keep firing.
  writer_.reset();
  base::RunLoop().RunUntilIdle();
  EXPECT_FALSE(reporter->watching());
  EXPECT_THAT(LogLines(log),
              ElementsAre("ERROR: Cannot read from |input_event_file_|. "
                          "Amplifier faults reporter stopped"));
}

TEST_F(AmpFaultsReporterTest, StartFailures) {
  base::CommandLine* line = command_line_.GetProcessCommandLine();
  // A regular file opens without trouble, but epoll refuses such files, so this case gets past the
  // open and fails at the watch.
  const base::FilePath regular = dir_.GetPath().Append("regular");
  ASSERT_TRUE(base::WriteFile(regular, ""));
  // 65536 is one more than a uint16_t holds and would become 0 if cut to sixteen bits; the
  // expected message still shows the full number.
  const struct {
    const char* name;
    const char* key_code;
    base::FilePath input;
    const char* error;
  } kCases[] = {
      {"NoKey", "0", fifo_path_,
       "ERROR: Invalid amp_fault_key_code:0. The Amp faults reporter will not "
       "start"},
      {"KeyBeyondSixteenBits", "65536", fifo_path_,
       "ERROR: Invalid amp_fault_key_code:65536. The Amp faults reporter will "
       "not start"},
      {"NoDevice", "148", dir_.GetPath().Append("missing"),
       "ERROR: Invalid input event file. Amplifier faults will not be "
       "monitored"},
      {"Unwatchable", "148", regular,
       "ERROR: Unable to watch the input event file. Amplifier faults will "
       "not be monitored "},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    line->AppendSwitchASCII("amp-fault-key-code", c.key_code);
    line->AppendSwitchPath("input-event-path", c.input);
    // Opened before the reporter is built, since these errors are logged during construction.
    base::test::ScopedLogCapture log;
    auto reporter = MakeReporter();
    EXPECT_FALSE(reporter->watching());
    std::vector<std::string> lines = LogLines(log);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.error);
  }
}

}  // namespace
}  // namespace ondrel
