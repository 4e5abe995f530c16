/*
 * Drives a dock session: it starts dockhost and the programs around it, then carries out scripted
 * steps, each given as a list of words. Start(error) opens the input FIFO and the uevent socket
 * and launches the programs. For each step, Knows checks the words, Start(words) acts on them, and
 * Poll is called until it stops returning kRunning. A step either stores its result at once or
 * leaves a callback that looks at a log, a file or a process. The log followers and the earcon
 * position carry over between steps, so later steps continue where earlier ones stopped.
 */
#include "testing/dock_session/dock_session.h"

#include <fcntl.h>
#include <linux/input.h>
#include <linux/netlink.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "base/files/file_enumerator.h"
#include "base/files/file_util.h"
#include "base/functional/bind.h"
#include "base/json/json_reader.h"
#include "base/numerics/byte_conversions.h"
#include "base/posix/eintr_wrapper.h"
#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"
#include "base/strings/string_util.h"
#include "testing/dock_session/crash_writer.h"
#include "testing/dock_session/session_layout.h"

namespace ondrel::dock_session {
namespace {

using Progress = DockSession::Progress;

// Indexed by the sound number in the log and in expect-earcon, so the order matters: sound 1 is
// "docking". Knows takes its upper limit from the length of this array.
constexpr const char* kEarconNames[] = {"start-up", "docking",
                                        "factory-reset countdown",
                                        "factory-reset start"};
// The canonical header the ALSA file plugin writes before the samples.
constexpr size_t kWavHeaderSize = 44;
constexpr base::TimeDelta kStopGrace = base::Seconds(5);

// Joins the words from index |first| with single spaces. |first| may equal the number of words,
// which gives an empty text, but must not exceed it.
std::string Rest(const std::vector<std::string>& words, size_t first) {
  return base::JoinString(
      std::vector<std::string>(words.begin() + first, words.end()), " ");
}

// The recording's length in milliseconds once the plugin has closed it
// (the header's sizes then match the file).
std::optional<int64_t> RecordingMilliseconds() {
  std::string wav;
  if (!base::ReadFileToString(base::FilePath(kEarconRecording), &wav) ||
      wav.size() < kWavHeaderSize || wav.compare(0, 4, "RIFF") != 0) {
    return std::nullopt;
  }
  // In the canonical header, the bytes per second are at offset 28 and the length of the sample
  // data at offset 40, both little-endian.
  const uint32_t byte_rate = base::ReadLittleEndianU32(wav.data() + 28);
  const uint32_t data_size = base::ReadLittleEndianU32(wav.data() + 40);
  // A size that does not match the file means the recording is still being written. The zero check
  // on the byte rate also protects the division below.
  if (byte_rate == 0 || data_size == 0 ||
      wav.size() != kWavHeaderSize + data_size) {
    return std::nullopt;
  }
  // Widened before multiplying, since 32 bits would overflow above 4294967 bytes of samples. For
  // example, 96000 bytes at 192000 bytes per second give 500 ms.
  return int64_t{data_size} * 1000 / byte_rate;
}

// Whether a file matching |pattern| (wildcards in its last component)
// exists.
bool AnyFileMatches(const base::FilePath& pattern) {
  base::FileEnumerator files(pattern.DirName(), /*recursive=*/false,
                             base::FileEnumerator::FILES,
                             pattern.BaseName().value());
  return !files.Next().empty();
}

// Whether |path| holds exactly what |original| holds; nothing when |path|
// does not exist.
std::optional<bool> SameContent(const base::FilePath& path,
                                const base::FilePath& original) {
  std::string content, expected;
  if (!base::ReadFileToString(path, &content)) return std::nullopt;
  // An unreadable original yields false, not nothing: only a missing |path| means "not there yet".
  return base::ReadFileToString(original, &expected) && content == expected;
}

}  // namespace

// |transcript| may be null, in which case Note drops its lines. It is not owned and must stay
// valid as long as steps run.
DockSession::DockSession(SessionOptions options,
                         testing::Transcript* transcript)
    : options_(std::move(options)), transcript_(transcript) {}

DockSession::~DockSession() { StopAll(); }

base::FilePath DockSession::LogPath(const std::string& program) const {
  return options_.scratch.Append("log").Append(program + ".log");
}

// Created on first use and then kept, so a log's mark survives from step to step. The follower
// lives on the heap, so the pointer that expect-log binds stays valid when |logs_| grows.
LogFollower* DockSession::Log(const std::string& program) {
  std::unique_ptr<LogFollower>& log = logs_[program];
  if (!log) log = std::make_unique<LogFollower>(LogPath(program));
  return log.get();
}

base::FilePath DockSession::Program(const std::string& relative_path) const {
  return options_.build_dir.Append(relative_path);
}

std::string DockSession::BrokerPath() const {
  return options_.scratch.Append("broker").value();
}

// Returns false with |error| set and writes no note on failure; Restart and the debug-command step
// put the error into the transcript themselves.
bool DockSession::StartProgram(SessionProcess* process,
                               const std::string& name,
                               std::vector<std::string> argv,
                               std::string* error) {
  // A program started again writes to the same log: later steps wait for
  // what the new instance writes.
  Log(name)->Mark();
  SessionProcess::Options start;
  start.argv = std::move(argv);
  start.log = LogPath(name);
  if (!process->Start(start, error)) return false;
  Note("host: started " + name + " (pid " +
       base::NumberToString(process->pid()) + ")");
  return true;
}

// The device must have been seeded before, because the input FIFO is opened here and not created.
// When a later program fails to start, the earlier ones keep running until StopAll or the
// destructor stops them.
bool DockSession::Start(std::string* error) {
  if (!base::CreateDirectory(options_.scratch.Append("log"))) {
    *error = "cannot make the log directory";
    return false;
  }
  // On Linux, opening a FIFO for reading and writing succeeds with no reader present, where a
  // non-blocking write-only open would fail. It also keeps a writer on the FIFO, so dockhost sees
  // no end of file between events.
  input_device_.reset(
      HANDLE_EINTR(open(kInputDevice, O_RDWR | O_NONBLOCK | O_CLOEXEC)));
  uevent_socket_.reset(
      socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT));
  // With the port ID left at 0, the kernel assigns one. No groups are joined, so this socket does
  // not receive the broadcasts it sends.
  sockaddr_nl self = {};
  self.nl_family = AF_NETLINK;
  if (!input_device_.is_valid() || !uevent_socket_.is_valid() ||
      bind(uevent_socket_.get(), reinterpret_cast<sockaddr*>(&self),
           sizeof(self)) != 0) {
    *error = "cannot open the input device or the uevent socket";
    return false;
  }
  // The command lines are kept as members so that the restart steps launch the programs with the
  // same arguments.
  broker_argv_ = {Program("testing/mojo_broker/mojo_broker").value(),
                  "--quillo-mojo-broker-path=" + BrokerPath()};
  peers_argv_ = {Program("testing/power_peers/fake_power_peers").value(),
                 "--quillo-mojo-broker-path=" + BrokerPath()};
  watchdog_argv_ = {Program("testing/fake_watchdog/fake_watchdog").value(),
                    std::string("--socket=") + kWatchdogSocket};
  if (!StartProgram(&watchdog_, "fake_watchdog", watchdog_argv_, error))
    return false;
  if (options_.outside_broker &&
      !StartProgram(&broker_, "mojo_broker", broker_argv_, error)) {
    return false;
  }
  // The peers start last because, without an outside broker, the broker they connect to runs
  // inside dockhost.
  return StartDockhost(error) &&
         StartProgram(&peers_, "fake_power_peers", peers_argv_, error);
}

bool DockSession::StartDockhost(std::string* error) {
  Log("dockhost")->Mark();  // As in StartProgram.
  const base::FilePath dockhost =
      options_.dockhost.empty() ? Program("iot_services/usb_dock/dockhost")
                                : options_.dockhost;
  const base::FilePath auth_library =
      options_.auth_library.empty()
          ? Program("tee/quillo_auth/libquillo_auth.so")
          : options_.auth_library;
  SessionProcess::Options start;
  // The device paths come from the same constants that SeedDevice, WriteHallEvent and SendUevent
  // use, so what a step changes is what dockhost watches. At 100 ms per poll, 10 periods make 1
  // second before the countdown and 30 make 3 seconds for it.
  start.argv = {
      dockhost.value(),
      "--quillo-mojo-broker-path=" + BrokerPath(),
      "--fdr-daemon-mode",
      "--fdr-poll-milliseconds=100",
      "--fdr-pre-countdown-poll-periods=10",
      "--fdr-countdown-poll-periods=30",
      std::string("--button-path=") + kFdrButtonGpio,
      std::string("--input-event-path=") + kInputDevice,
      std::string("--pogo-power-en-path=") + kPogoPowerGpio,
      std::string("--usb-select-path=") + kUsbSelectGpio,
      std::string("--pogo-usb-en-path=") + kPogoUsbGpio,
      "--hall-sensor-default-key-code=" + base::NumberToString(kHallKeyCode),
      "--usb-protection-ic-fault-key-code=" +
          base::NumberToString(kUsbFaultKeyCode),
      std::string("--amp-uevent-path=") + kAmpDevpath,
      std::string("--usb-audio-uevent-path=") + kUsbAudioDevpath,
      std::string("--amp-brownout-uevent-path=") + kAmpBrownoutDevpath,
      std::string("--audio-buffer-uevent-path=") + kAudioBufferDevpath,
      std::string("--system-audio-control-path=/sys") + kUsbAudioDevpath +
          "/bridge",
      std::string("--audio-buffer-delay-path=/sys") + kAudioBufferDevpath +
          "/delay",
      std::string("--audio-buffer-size-path=/sys") + kAudioBufferDevpath +
          "/size",
      std::string("--audio-initial-delay-path=/sys") + kAudioBufferDevpath +
          "/initial",
      std::string("--alsa-output-device=file:FILE=\"") + kEarconRecording +
          "\",FORMAT=wav",
      "--alsa-volume-device-name=teststand_amp",
      "--enable-docking-earcon=true",
      "--metrics-upload-interval=20",
      "--libquillo_auth_path_override=" + auth_library.value(),
  };
  // Exactly one broker serves BrokerPath(): either the separate program or this one.
  if (!options_.outside_broker) start.argv.push_back("--in-process-broker=true");
  start.environment = {
      {"HOME", kHome},
      {"TMPDIR", kTempDirectory},
      {"TEE_STANDIN_DIR", kTeeDirectory},
      {"DEVICE_LOG_DIR", "/data/device_log"},
      {"ALSA_CONFIG_PATH",
       "/usr/share/alsa/alsa.conf:" +
           Program("testing/alsa/teststand.conf").value()},
      {"TESTSTAND_DIR", options_.scratch.Append("alsa").value()},
  };
  start.log = LogPath("dockhost");
  // The wall clock belongs to no Linux namespace, so a program allowed to set it would change it
  // for the whole machine.
  start.without_clock_capability = true;
  // The directory has to exist before dockhost starts, as TESTSTAND_DIR in its environment points
  // there.
  if (!base::CreateDirectory(options_.scratch.Append("alsa")) ||
      !dockhost_.Start(start, error)) {
    return false;
  }
  Note("host: started dockhost (pid " + base::NumberToString(dockhost_.pid()) +
       "), without the capability to set the clock");
  return true;
}

void DockSession::StopDockhost() {
  if (dockhost_.Running()) dockhost_.Stop(kStopGrace);
}

// Stops in the reverse of the start order, so the broker outlives its clients and the watchdog
// goes last. Programs that are not running are skipped, which makes a second call harmless.
void DockSession::StopAll() {
  for (SessionProcess* process :
       {&debug_command_, &peers_, &dockhost_, &broker_, &watchdog_}) {
    if (process->Running()) process->Stop(kStopGrace);
  }
}

// Checks the verb, the number of words and the numeric arguments, so that Start can index the
// words and ignore parse results. |w| must have at least one word.
bool DockSession::Knows(const std::vector<std::string>& w) {
  const std::string& verb = w[0];
  const size_t n = w.size();
  if (verb == "dock" || verb == "undock" || verb == "peers-stop" ||
      verb == "peers-start" || verb == "watchdog-stop" ||
      verb == "watchdog-start" || verb == "broker-restart" ||
      verb == "terminate" || verb == "kill" || verb == "restart") {
    return n == 1;
  }
  if (verb == "mark-log") return n == 2;
  if (verb == "write-file") return n >= 3;
  if (verb == "uevent") return n >= 3;
  if (verb == "peers" || verb == "debug-command") return n >= 2;
  if (verb == "expect-log") return n >= 3;
  if (verb == "expect-earcon") {
    unsigned sound = 0;
    // With four names, 0 to 3 are accepted; "expect-earcon 4" is refused here, before the number
    // can index the array.
    return n == 2 && base::StringToUint(w[1], &sound) &&
           sound < std::size(kEarconNames);
  }
  // The text may be left out: an empty text is found in any content, so the step then waits only
  // for the file to exist.
  if (verb == "expect-file") return n >= 2;
  if (verb == "expect-same-file" || verb == "expect-whole") return n == 3;
  if (verb == "expect-no-file" || verb == "expect-json") return n == 2;
  if (verb == "crash-dump") {
    size_t bytes = 0;
    return n == 3 && base::StringToSizeT(w[2], &bytes);
  }
  return false;
}

// Requires words that Knows accepted. Each branch either calls |done| or sets |poll_|; a verb that
// did neither would leave Poll with an empty callback to run.
void DockSession::Start(const std::vector<std::string>& w) {
  const std::string& verb = w[0];
  // Clears what the previous step left, or Poll would return the old result at once.
  result_.reset();
  poll_.Reset();
  step_started_ = base::TimeTicks::Now();
  auto done = [this](bool passed) {
    result_ = passed ? Progress::kPassed : Progress::kFailed;
  };
  if (verb == "dock" || verb == "undock") {
    done(WriteHallEvent(verb == "dock"));
  } else if (verb == "uevent") {
    done(SendUevent(w));
  } else if (verb == "peers") {
    done(peers_.WriteLine(Rest(w, 1)));
  } else if (verb == "peers-stop") {
    peers_.Stop(kStopGrace);
    done(true);
  } else if (verb == "peers-start") {
    done(Restart(&peers_, "fake_power_peers", peers_argv_));
  } else if (verb == "watchdog-stop") {
    watchdog_.Stop(kStopGrace);
    done(true);
  } else if (verb == "watchdog-start") {
    done(Restart(&watchdog_, "fake_watchdog", watchdog_argv_));
  } else if (verb == "write-file") {
    done(base::WriteFile(base::FilePath(w[1]), Rest(w, 2)));
  } else if (verb == "broker-restart") {
    if (!options_.outside_broker) {
      Note("host: the broker runs inside dockhost; it cannot restart alone");
      done(false);
      return;
    }
    // The new broker listens on the same path as the old one, so clients can find it without new
    // arguments.
    broker_.Stop(kStopGrace);
    done(Restart(&broker_, "mojo_broker", broker_argv_));
  } else if (verb == "debug-command") {
    std::vector<std::string> argv = {
        Program("testing/debug_command/debug_command").value(),
        "--quillo-mojo-broker-path=" + BrokerPath()};
    // The remaining words go to the tool unchanged: first the service, then the command, if there
    // is one.
    argv.insert(argv.end(), w.begin() + 1, w.end());
    std::string error;
    if (!StartProgram(&debug_command_, "debug_command", argv, &error)) {
      Note("host: " + error);
      done(false);
      return;
    }
    poll_ = base::BindRepeating(&DockSession::PollDebugCommand,
                                base::Unretained(this));
  } else if (verb == "mark-log") {
    Log(w[1])->Mark();
    done(true);
  } else if (verb == "expect-log") {
    poll_ = base::BindRepeating(&DockSession::PollLog, base::Unretained(this),
                                Log(w[1]), Rest(w, 2));
  } else if (verb == "expect-earcon") {
    unsigned sound = 0;
    base::StringToUint(w[1], &sound);
    // Only the session is forgotten. |earcon_position_| stays, so consecutive expect-earcon steps
    // match consecutive playbacks and not the same one twice.
    earcon_session_.reset();
    poll_ = base::BindRepeating(&DockSession::PollEarcon,
                                base::Unretained(this), static_cast<int>(sound));
  } else if (verb == "expect-file") {
    const std::string text = Rest(w, 2);
    // Keeps waiting while the file is absent or lacks the text. It never reports failure, so a
    // time limit has to come from the caller of Poll.
    poll_ = base::BindRepeating(
        [](const base::FilePath& path, const std::string& text) {
          std::string content;
          return base::ReadFileToString(path, &content) &&
                         content.find(text) != std::string::npos
                     ? Progress::kPassed
                     : Progress::kRunning;
        },
        base::FilePath(w[1]), text);
  } else if (verb == "expect-same-file") {
    // Waits only for the file to appear: the first content read decides, and a difference fails
    // the step. The writer therefore has to put the file in place whole, for example by renaming
    // it.
    poll_ = base::BindRepeating(
        [](const base::FilePath& path, const base::FilePath& original) {
          const std::optional<bool> same = SameContent(path, original);
          if (!same) return Progress::kRunning;
          return *same ? Progress::kPassed : Progress::kFailed;
        },
        base::FilePath(w[1]), base::FilePath(w[2]));
  } else if (verb == "expect-whole") {
    // Looks once and does not wait. A missing file passes, as does an identical one; only a file
    // with different content fails, such as one cut short by a kill.
    const std::optional<bool> same =
        SameContent(base::FilePath(w[1]), base::FilePath(w[2]));
    Note(std::string("host: ") + w[1] +
         (!same   ? " is not there"
          : *same ? " is whole"
                  : " is NOT whole"));
    done(same.value_or(true));
  } else if (verb == "expect-no-file") {
    // Waits until nothing matches the pattern, so it passes at the first poll if the file was
    // never there.
    poll_ = base::BindRepeating(
        [](const base::FilePath& pattern) {
          return AnyFileMatches(pattern) ? Progress::kRunning
                                         : Progress::kPassed;
        },
        base::FilePath(w[1]));
  } else if (verb == "expect-json") {
    std::string text;
    // Looks once. A missing file, truncated text and valid JSON that is not an object, such as an
    // array, all fail.
    const bool whole = base::ReadFileToString(base::FilePath(w[1]), &text) &&
                       base::JSONReader::ReadDict(text).has_value();
    Note(
        std::string("host: ") + w[1] +
        (whole ? " holds a whole JSON object" : " is NOT a whole JSON object"));
    done(whole);
  } else if (verb == "crash-dump") {
    size_t bytes = 0;
    // The result is not checked because Knows has already parsed the same word.
    base::StringToSizeT(w[2], &bytes);
    std::string error;
    const bool written = WriteCrashDump(
        base::FilePath(kDumpDirectory), w[1], bytes,
        base::FilePath(kTabletDirectory).Append(w[1] + ".dmp"), &error);
    if (!written) Note("host: " + error);
    done(written);
  } else if (verb == "terminate") {
    // Only sends the signal; PollTermination judges the exit and measures its time from
    // |step_started_|.
    dockhost_.Signal(SIGTERM);
    poll_ = base::BindRepeating(&DockSession::PollTermination,
                                base::Unretained(this));
  } else if (verb == "kill") {
    dockhost_.Signal(SIGKILL);
    poll_ = base::BindRepeating(&DockSession::PollKill, base::Unretained(this));
  } else if (verb == "restart") {
    std::string error;
    // Starts dockhost without stopping a running one, so a terminate or kill step belongs before
    // it.
    const bool started = StartDockhost(&error);
    if (!started) Note("host: " + error);
    done(started);
  }
}

// A polled result is not stored. Callers should stop at the first kPassed or kFailed, since
// another call would run the check again and, for debug-command, repeat its notes.
Progress DockSession::Poll() {
  if (result_) return *result_;
  return poll_.Run();
}

// Sends a key event followed by the SYN_REPORT that completes it, in the layout of a Linux input
// device: value 1 for docked, 0 for undocked.
bool DockSession::WriteHallEvent(bool docked) {
  input_event events[2] = {};
  gettimeofday(&events[0].time, nullptr);
  events[0].type = EV_KEY;
  events[0].code = kHallKeyCode;
  events[0].value = docked ? 1 : 0;
  events[1].time = events[0].time;
  events[1].type = EV_SYN;
  events[1].code = SYN_REPORT;
  // Both events go out in one write. It is far below PIPE_BUF, so the FIFO takes all of it or
  // nothing, and a full FIFO fails the step instead of blocking.
  return HANDLE_EINTR(write(input_device_.get(), events, sizeof(events))) ==
         static_cast<ssize_t>(sizeof(events));
}

bool DockSession::SendUevent(const std::vector<std::string>& w) {
  // "ACTION@DEVPATH", then NAME=VALUE texts, each ending in NUL.
  std::string message = w[1] + "@" + w[2];
  message.push_back('\0');
  // For the words "uevent change /devices/x" the message is "change@/devices/x", "ACTION=change"
  // and "DEVPATH=/devices/x", each with its NUL. Words after the path are appended as they are and
  // should have the form NAME=VALUE.
  std::vector<std::string> variables = {"ACTION=" + w[1], "DEVPATH=" + w[2]};
  variables.insert(variables.end(), w.begin() + 3, w.end());
  for (const std::string& variable : variables) {
    message += variable;
    message.push_back('\0');
  }
  sockaddr_nl listeners = {};
  listeners.nl_family = AF_NETLINK;
  // Multicast group 1 is the one on which the kernel broadcasts its own uevents, so listeners
  // receive this message the same way.
  listeners.nl_groups = 1;
  return HANDLE_EINTR(sendto(uevent_socket_.get(), message.data(),
                             message.size(), 0,
                             reinterpret_cast<sockaddr*>(&listeners),
                             sizeof(listeners))) ==
         static_cast<ssize_t>(message.size());
}

// Expects the process to have been stopped already. The error goes to the transcript because steps
// report only passed or failed.
bool DockSession::Restart(SessionProcess* process, const std::string& name,
                          const std::vector<std::string>& argv) {
  std::string error;
  if (StartProgram(process, name, argv, &error)) return true;
  Note("host: " + error);
  return false;
}

Progress DockSession::PollDebugCommand() {
  // The log is read only after the tool has ended, so its output is complete.
  if (debug_command_.Running()) return Progress::kRunning;
  LogFollower* log = Log("debug_command");
  log->Refresh();
  // StartProgram set the mark before this run, which keeps the output of earlier debug commands
  // out of the transcript.
  const std::string output = log->text().substr(log->mark());
  for (const std::string& line : base::SplitString(
           output, "\n", base::KEEP_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
    Note("debug-command: " + line);
  }
  // Without a status, -1 is noted and the step fails.
  const int status = debug_command_.status().value_or(-1);
  Note("debug-command: ended with status " + base::NumberToString(status));
  return status == 0 ? Progress::kPassed : Progress::kFailed;
}

// Returns kRunning until the text turns up and never kFailed, so the caller limits the waiting
// time.
Progress DockSession::PollLog(LogFollower* log, const std::string& text) {
  log->Refresh();
  return log->FindNext(text) ? Progress::kPassed : Progress::kRunning;
}

// Works in two phases over repeated polls: it finds the start line of |sound| and remembers its
// session, then waits for that session's stop line and a finished recording. Each phase resumes
// from |earcon_position_|.
Progress DockSession::PollEarcon(int sound) {
  LogFollower* dockhost_log = Log("dockhost");
  dockhost_log->Refresh();
  const std::string& log = dockhost_log->text();
  size_t& position = earcon_position_;
  // After a restart the mark may lie beyond the old position; taking the larger one skips
  // playbacks of the previous dockhost.
  position = std::max(position, dockhost_log->mark());
  if (!earcon_session_) {
    const std::string start =
        "Playback starts: sound=" + base::NumberToString(sound) + ",session=";
    const size_t found = log.find(start, position);
    if (found == std::string::npos) return Progress::kRunning;
    const size_t digits = found + start.size();
    const size_t end = log.find_first_not_of("0123456789", digits);
    // Digits that reach the end of the log may be incomplete: "session=1" could still become
    // "session=12". The step waits until another character follows.
    if (end == std::string::npos) return Progress::kRunning;
    int session = 0;
    base::StringToInt(log.substr(digits, end - digits), &session);
    earcon_session_ = session;
    position = end;
  }
  const std::string stop =
      "Playback stops: session=" + base::NumberToString(*earcon_session_);
  const size_t found = log.find(stop, position);
  // The character after the number must exist and not be a digit, or session 1 would match the
  // stop line of session 12.
  if (found == std::string::npos ||
      found + stop.size() >= log.size() ||
      base::IsAsciiDigit(log[found + stop.size()])) {
    return Progress::kRunning;
  }
  const std::optional<int64_t> milliseconds = RecordingMilliseconds();
  // The stop line can appear before the recording is closed. The position has not moved yet, so
  // the next poll finds the same line and tries the file again.
  if (!milliseconds) return Progress::kRunning;
  // Moves past the stop line only on success, so the next expect-earcon step begins its search
  // after this playback.
  position = found + stop.size();
  Note("earcon: " + std::string(kEarconNames[sound]) + " (sound " +
       base::NumberToString(sound) + ", session " +
       base::NumberToString(*earcon_session_) + ") played, " +
       base::NumberToString(*milliseconds) + " ms");
  return Progress::kPassed;
}

// Passes only if dockhost exits by itself with status 0. The noted time runs to the poll that sees
// the exit, so it includes up to one polling interval.
Progress DockSession::PollTermination() {
  if (dockhost_.Running()) return Progress::kRunning;
  const int status = dockhost_.status().value_or(-1);
  Note("host: dockhost ended with status " + base::NumberToString(status) +
       ", " +
       base::NumberToString(
           (base::TimeTicks::Now() - step_started_).InMilliseconds()) +
       " ms after SIGTERM");
  return status == 0 ? Progress::kPassed : Progress::kFailed;
}

Progress DockSession::PollKill() {
  if (dockhost_.Running()) return Progress::kRunning;
  const int status = dockhost_.status().value_or(-1);
  Note("host: dockhost ended with status " + base::NumberToString(status) +
       " (killed)");
  // A process killed by a signal is expected to report 128 plus the signal number, here 128 + 9 =
  // 137. Another status means dockhost ended some other way, and the step fails.
  return status == 128 + SIGKILL ? Progress::kPassed : Progress::kFailed;
}

void DockSession::Note(const std::string& line) {
  if (transcript_) transcript_->Add(line);
}

}  // namespace ondrel::dock_session
