/*
 * Turns the words of a debug command into calls on the docking manager, the audio service or the
 * metrics test, and answers through a ResponderWrapper. HandleCommand drops switches, looks up the
 * first remaining word in a table of member functions and hands all the remaining words to the one
 * it finds. Handlers check the service and arguments they need before they act, and must finish
 * the reply on every path, because the reader waits for that. Most finish before they return; the
 * volume query finishes later, from the audio service's callback. The members are set once in the
 * constructor, so no command leaves state here for the next.
 */
#include "iot_services/usb_dock/usb_dock_cli_handler.h"

#include <cinttypes>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/functional/bind.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/stringprintf.h"
#include "base/time/time_delta_from_string.h"
#include "iot_services/usb_dock/audio/audio_service_control.h"
#include "iot_services/usb_dock/docking/docking_manager_interface.h"
#include "iot_services/usb_dock/metrics_upload/e2e_metrics_test_interface.h"

namespace ondrel {

namespace {

constexpr char kNoAudioService[] = "\nAudio service is not available.\n";
constexpr char kNoMetricsManager[] = "\nMetrics manager is not available.\n";

// Both bounds are inclusive: 5 and 40 pass, 4 and 41 are refused. The same numbers are written out
// in kUsage and in the range message below, so change them together.
constexpr int kMinInitialDelayMs = 5;
constexpr int kMaxInitialDelayMs = 40;

// Writes the text before the finish, which ends the reply. It suits a command that has its whole
// answer at once; one with nothing to print calls Finish alone.
void Reply(ResponderWrapper* reply, const std::string& text, bool failed) {
  reply->Write(text);
  reply->Finish(failed);
}

// A level is written with its sign after it ("10-" is -10 dB, "10+" is
// 10 dB), since a leading "-" would make the word a switch. Levels a float
// cannot hold are refused.
std::optional<float> ParseVolumeLevel(const std::string& text) {
  // The number is whatever stands before the first sign. "10-" has its sign at 2 and gives "10";
  // "6" has none, so sign is npos and substr takes the whole word; "-10" has it at 0, which leaves
  // an empty number that fails to parse.
  const size_t minus = text.find('-');
  const size_t plus = text.find('+');
  const size_t sign = std::min(minus, plus);
  double level = 0;
  // The range is tested while the level is still a double, because converting a value beyond the
  // float range is undefined. "1e39-" parses as a double but exceeds the float maximum of about
  // 3.4e38, so it is refused.
  if (!base::StringToDouble(text.substr(0, sign), &level) ||
      std::fabs(level) > std::numeric_limits<float>::max()) {
    return std::nullopt;
  }
  // Without a sign both positions are npos, so sign == minus holds as well; the first test keeps
  // "6" from becoming -6.
  if (sign != std::string::npos && sign == minus) level = -level;
  return static_cast<float>(level);
}

// Gives an empty string past the end, so a caller may fetch a word before it has checked that the
// word is there.
std::string Argument(const std::vector<std::string>& args, size_t index) {
  return index < args.size() ? args[index] : std::string();
}

}  // namespace

// Serves both as the help text handed to ResponderBase and as the body of the "Invalid command"
// reply. The unit test compares it with a copy of its own, so an edit here needs the same edit
// there.
const char UsbDockCliHandler::kUsage[] =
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

// The table is the only link between a command word and its handler: a new command needs an entry
// here as well as its lines in kUsage. The service pointers are stored unchecked, and null ones
// are dealt with when a command needs them.
UsbDockCliHandler::UsbDockCliHandler(DockingManagerInterface* docking_manager,
                                     E2EMetricsTestInterface* e2e_metrics_test,
                                     AudioServiceControl* audio_service)
    : ResponderBase(kUsage, kTimeoutMs),
      docking_manager_(docking_manager),
      e2e_metrics_test_(e2e_metrics_test),
      audio_service_(audio_service),
      commands_({
          {"dock", &UsbDockCliHandler::Dock},
          {"undock", &UsbDockCliHandler::Undock},
          {"volume", &UsbDockCliHandler::Volume},
          {"usb-stream", &UsbDockCliHandler::UsbStream},
          {"play-earcon", &UsbDockCliHandler::PlayEarcon},
          {"adjuster", &UsbDockCliHandler::Adjuster},
          {"save-timestamps", &UsbDockCliHandler::SaveTimestamps},
          {"e2e-metrics-test", &UsbDockCliHandler::E2EMetricsTest},
          {"buffer-delay", &UsbDockCliHandler::BufferDelay},
      }) {}

UsbDockCliHandler::~UsbDockCliHandler() = default;

void UsbDockCliHandler::HandleCommand(
    const std::vector<std::string>& args,
    base::scoped_refptr<ResponderWrapper> wrapper) {
  // CommandLine takes the first element as the program name. Without this filler the command word
  // itself would be taken for it and be missing from GetArgs.
  base::CommandLine::StringVector argv = {"program"};
  argv.insert(argv.end(), args.begin(), args.end());
  // GetArgs leaves out the switches, wherever they stand: "volume -10" becomes just "volume" and
  // so reads the level. Words after a bare "--" are kept even with a leading dash, so "volume --
  // -10" does pass "-10" on.
  const std::vector<std::string> words = base::CommandLine(argv).GetArgs();
  // The words may be empty even when args is not, as with a lone "--verbose", so this is tested
  // before words[0] is read. Both cases then share the path of an unknown word.
  const auto command =
      words.empty() ? commands_.end() : commands_.find(words[0]);
  if (command == commands_.end()) {
    // The usage goes in as an argument rather than as part of the format, so a percent sign in it
    // would be printed as it stands. The unknown word is not echoed.
    Reply(wrapper.get(), base::StringPrintf("\nInvalid command: %s\n", kUsage),
          /*failed=*/true);
    return;
  }
  (this->*command->second)(words, wrapper.get());
}

// On false the reply has already been finished, so the caller must return without writing to it
// again.
bool UsbDockCliHandler::HasAudioService(ResponderWrapper* reply) {
  if (!audio_service_) Reply(reply, kNoAudioService, /*failed=*/true);
  return audio_service_ != nullptr;
}

void UsbDockCliHandler::Dock(const std::vector<std::string>& args,
                             ResponderWrapper* reply) {
  // The docking manager is used without a null test: unlike the other two services, it has to be
  // there.
  docking_manager_->SimulateDocking(true);
  Reply(reply, "\nSimulating dock state.\n", /*failed=*/false);
}

void UsbDockCliHandler::Undock(const std::vector<std::string>& args,
                               ResponderWrapper* reply) {
  docking_manager_->SimulateDocking(false);
  Reply(reply, "\nSimulating undock state.\n", /*failed=*/false);
}

void UsbDockCliHandler::Volume(const std::vector<std::string>& args,
                               ResponderWrapper* reply) {
  if (!HasAudioService(reply)) return;
  // The command word counts as args[0], so fewer than two words means no level was given and this
  // is a query.
  if (args.size() < 2) {
    // Answered when the audio service has the value.
    audio_service_->GetVolumeDb(base::BindOnce(
        [](base::scoped_refptr<ResponderWrapper> reply, float db) {
          Reply(reply.get(), base::StringPrintf("\nVolume level: %f dB\n", db),
                /*failed=*/false);
        },
        base::WrapRefCounted(reply)));
    return;
  }
  const std::optional<float> level = ParseVolumeLevel(args[1]);
  if (!level) {
    Reply(reply,
          base::StringPrintf("\nInvalid volume level: %s\n", args[1].c_str()),
          /*failed=*/true);
    return;
  }
  // The level shown is the parsed one, so the user sees how the sign was read: "10-" is answered
  // with -10.000000 dB.
  Reply(reply, base::StringPrintf("\nSet volume level to %f dB\n", *level),
        /*failed=*/false);
  audio_service_->SetVolumeDb(*level);
}

void UsbDockCliHandler::UsbStream(const std::vector<std::string>& args,
                                  ResponderWrapper* reply) {
  if (!HasAudioService(reply)) return;
  // Empty when the word is missing, but the size test comes first, so a missing argument gets its
  // own message rather than the one for an invalid state.
  const std::string state = Argument(args, 1);
  if (args.size() < 2) {
    Reply(reply, "\nNo arguments specified.\n", /*failed=*/true);
  } else if (state == "on") {
    // The sense is reversed: the service is told whether to release the USB audio, so "on" passes
    // false and "off" passes true.
    audio_service_->ReleaseUsbAudioForDebugging(false);
    Reply(reply, "\nUSB audio streaming turned on.\n", /*failed=*/false);
  } else if (state == "off") {
    audio_service_->ReleaseUsbAudioForDebugging(true);
    Reply(reply, "\nUSB audio streaming turned off.\n", /*failed=*/false);
  } else {
    Reply(reply,
          base::StringPrintf("\nInvalid USB stream argument specified: %s\n",
                             state.c_str()),
          /*failed=*/true);
  }
}

void UsbDockCliHandler::PlayEarcon(const std::vector<std::string>& args,
                                   ResponderWrapper* reply) {
  if (!HasAudioService(reply)) return;
  if (args.size() < 2) {
    Reply(reply, "\nNo earcon specified.\n", /*failed=*/true);
    return;
  }
  int sound = 0;
  // StringToInt wants the whole word to be a number, so "1x" is refused although it starts with
  // one. kEarconFactoryResetStart is the last sound accepted: 3 plays and 4 is refused.
  if (!base::StringToInt(args[1], &sound) || sound > kEarconFactoryResetStart) {
    Reply(reply,
          base::StringPrintf("\nInvalid earcon specified: %s\n",
                             args[1].c_str()),
          /*failed=*/true);
    return;
  }
  audio_service_->Play(sound);
  Reply(reply, base::StringPrintf("\nPlaying Earcon %s\n", args[1].c_str()),
        /*failed=*/false);
}

void UsbDockCliHandler::Adjuster(const std::vector<std::string>& args,
                                 ResponderWrapper* reply) {
  if (!HasAudioService(reply)) return;
  if (args.size() < 2) {
    Reply(reply, "\nNo adjuster status specified.\n", /*failed=*/true);
    return;
  }
  // The words are matched exactly, and anything outside this table is refused before the audio
  // service is called.
  const std::map<std::string, ClockAdjusterStatus> kStatuses = {
      {"on", ClockAdjusterStatus::ON},
      {"dry", ClockAdjusterStatus::DRY},
      {"off", ClockAdjusterStatus::OFF},
  };
  const auto status = kStatuses.find(args[1]);
  if (status == kStatuses.end()) {
    Reply(reply,
          base::StringPrintf("\nInvalid adjuster status specified: %s\n",
                             args[1].c_str()),
          /*failed=*/true);
    return;
  }
  audio_service_->SetClockAdjusterStatus(status->second);
  // Success prints nothing; the finish alone tells the caller that the command is over.
  reply->Finish(/*failed=*/false);
}

void UsbDockCliHandler::SaveTimestamps(const std::vector<std::string>& args,
                                       ResponderWrapper* reply) {
  if (!HasAudioService(reply)) return;
  if (args.size() < 2) {
    Reply(reply, "\nNo saving duration specified.\n", /*failed=*/true);
    return;
  }
  // The audio service holds the duration to 1 s .. 90 min.
  const std::optional<base::TimeDelta> duration =
      base::TimeDeltaFromString(args[1]);
  if (!duration) {
    Reply(reply, "\nsave duration is invalid.\n", /*failed=*/true);
    return;
  }
  if (args.size() < 3) {
    Reply(reply, "\nNo saving path specified.\n", /*failed=*/true);
    return;
  }
  audio_service_->SaveTimestampsForDebugging(base::FilePath(args[2]),
                                             *duration);
  // Says only that the request was handed over; nothing about the file is reported back.
  reply->Finish(/*failed=*/false);
}

void UsbDockCliHandler::E2EMetricsTest(const std::vector<std::string>& args,
                                       ResponderWrapper* reply) {
  if (!e2e_metrics_test_) {
    Reply(reply, kNoMetricsManager, /*failed=*/true);
    return;
  }
  // The reply is finished before the test is launched, so it reports the launch and carries no
  // result.
  Reply(reply, "\nLaunching end-to-end metrics test.\n", /*failed=*/false);
  e2e_metrics_test_->InvokeE2EMetricsTest();
}

void UsbDockCliHandler::BufferDelay(const std::vector<std::string>& args,
                                    ResponderWrapper* reply) {
  if (!HasAudioService(reply)) return;
  if (args.size() < 2) {
    Reply(reply, "\nNo command specified.\n\n", /*failed=*/true);
    return;
  }
  const std::string& command = args[1];
  if (command == "size") {
    // The optional is tested for presence, not for its value: an empty buffer prints "0 bytes" and
    // succeeds, and only a missing value fails. The three delay queries below work the same way.
    const std::optional<int> bytes = audio_service_->GetBufferSize();
    Reply(reply,
          bytes ? base::StringPrintf("\nBuffer size: %d bytes.\n\n", *bytes)
                : "\nUnable to get buffered bytes.\n\n",
          /*failed=*/!bytes);
  } else if (command == "realtime") {
    const std::optional<int> delay_us = audio_service_->GetRealtimeDelay();
    Reply(reply,
          delay_us
              ? base::StringPrintf("\nRealtime delay: %d us.\n\n", *delay_us)
              : "\nUnable to get realtime buffer delay.\n\n",
          /*failed=*/!delay_us);
  } else if (command == "average") {
    // A 64-bit value, unlike the realtime delay, so it needs PRId64: the matching printf length
    // differs between platforms.
    const std::optional<int64_t> delay_us = audio_service_->GetAverageDelay();
    Reply(reply,
          delay_us ? base::StringPrintf("\nAverage delay: %" PRId64 " us.\n\n",
                                        *delay_us)
                   : "\nUnable to get average buffer delay.\n\n",
          /*failed=*/!delay_us);
  } else if (command == "initial") {
    // Comes in microseconds but is shown in milliseconds, the unit that "set" takes. The division
    // drops the remainder: 15000 gives 15, and so would 15999.
    const std::optional<int64_t> delay_us = audio_service_->GetInitialDelay();
    Reply(reply,
          delay_us ? base::StringPrintf("\nInitial delay: %" PRId64 " ms.\n\n",
                                        *delay_us / 1000)
                   : "\nUnable to get initial buffer delay.\n\n",
          /*failed=*/!delay_us);
  } else if (command == "set") {
    // Four checks in order, each with its own message: a value is there, it is an integer, it is
    // within the bounds, and the audio service accepts it. The service is called only when the
    // first three have passed, so out-of-range values never reach it.
    int delay_ms = 0;
    if (args.size() < 3) {
      Reply(reply, "\nNo delay specified.\n\n", /*failed=*/true);
    } else if (!base::StringToInt(args[2], &delay_ms)) {
      Reply(reply, "\nCannot convert input delay to an integer number.\n\n",
            /*failed=*/true);
    } else if (delay_ms < kMinInitialDelayMs || delay_ms > kMaxInitialDelayMs) {
      Reply(reply, "\nThe input delay is not in valid range [5, 40].\n\n",
            /*failed=*/true);
    } else if (!audio_service_->SetInitialDelay(
                   base::TimeDelta::FromMilliseconds(delay_ms))) {
      // The value was in range, but the service returned false; the message repeats it to set this
      // case apart from a range error.
      Reply(reply,
            base::StringPrintf("\nCannot set initial delay to: %d ms.\n\n",
                               delay_ms),
            /*failed=*/true);
    } else {
      Reply(reply,
            base::StringPrintf("\nSet initial delay to: %d ms.\n\n", delay_ms),
            /*failed=*/false);
    }
  } else {
    Reply(reply, "\nInvalid audio buffer command specified.\n\n",
          /*failed=*/true);
  }
}

}  // namespace ondrel
