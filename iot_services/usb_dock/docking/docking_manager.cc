/*
 * Feeds key events, temperature reports and simulated dockings into one state machine, whose
 * actions switch three GPIO files, record metrics and publish the docking state. The constructor
 * opens the devices; Start then posts the step that creates the timers, takes the initial state
 * from the key's level and begins watching for events. From then on state changes go through
 * HandleEvent on the constructing sequence, called by the device watch, by a timer or by a posted
 * task. A missing timer there means detection is not running, while detection_ended_ refuses only
 * the rows that dock.
 */
#include "iot_services/usb_dock/docking/docking_manager.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <utility>

#include "base/command_line.h"
#include "base/files/file_path.h"
#include "base/functional/bind.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/posix/eintr_wrapper.h"
#include "base/strings/string_number_conversions.h"
#include "iot_services/metrics/metrics_logger.h"

namespace ondrel {

namespace {

constexpr char kInputEventPathSwitch[] = "input-event-path";
constexpr char kPogoPowerEnPathSwitch[] = "pogo-power-en-path";
constexpr char kUsbSelectPathSwitch[] = "usb-select-path";
constexpr char kPogoUsbEnPathSwitch[] = "pogo-usb-en-path";
constexpr char kHallKeyCodeSwitch[] = "hall-sensor-default-key-code";
constexpr char kFaultKeyCodeSwitch[] = "usb-protection-ic-fault-key-code";

constexpr char kDockedMetric[] = "Quillo.Platform.Usb.Docked";
constexpr char kUndockedMetric[] = "Quillo.Platform.Usb.Undocked";
// Recorded in place of the Docked metric when a docking is first published as one without
// charging.
constexpr char kDockedOtMetric[] = "Quillo.Platform.Usb.DockedOt";
constexpr char kPogoUsbOcMetric[] = "Quillo.Platform.Usb.PogoUsbOc";
constexpr char kHallMismatchMetric[] =
    "Quillo.Platform.Usb.HallSensorsMismatch";

// One record of the kernel's input-event stream.
static_assert(sizeof(input_event) == 24, "input_event is 24 bytes here");

// The buffer size is part of the request, so the kernel copies at most 96 bytes, enough for codes
// 0 to 767.
bool ReadKeyStatesWithIoctl(int fd, DockingManager::KeyStateBitmap* keys) {
  return ioctl(fd, EVIOCGKEY(keys->size()), keys->data()) >= 0;
}

// An unsigned decimal switch value; nothing when absent or not a number.
std::optional<uint32_t> ReadKeyCodeSwitch(const char* name) {
  unsigned value = 0;
  if (!base::StringToUint(
          base::CommandLine::ForCurrentProcess()->GetSwitchValueASCII(name),
          &value)) {
    return std::nullopt;
  }
  return value;
}

// FLAG_OPEN opens existing files only, so a mistyped path gives an invalid file and does not
// create a new one.
base::File OpenGpioFile(const std::string& path) {
  return base::File(base::FilePath(path),
                    base::File::FLAG_OPEN | base::File::FLAG_READ |
                        base::File::FLAG_WRITE);
}

}  // namespace

using FsmState = DockingManager::FsmState;
using FsmEvent = DockingManager::FsmEvent;

struct DockingManager::Transition {
  FsmState state;
  FsmEvent event;
  FsmState next_state;
  void (DockingManager::*action)();  // May be null.
  // Starts, settles or resumes a docking: only the input device may do
  // that, so once detection has ended the row is not taken.
  bool docks;
};

// Taken in order: the first row matching state and event applies.
const DockingManager::Transition DockingManager::kTransitions[] = {
    {FsmState::Undocked, FsmEvent::InputDownEvent, FsmState::DockPending,
     &DockingManager::RestartDockDelayTimer, true},
    {FsmState::Undocked, FsmEvent::PogoOverTempEvent, FsmState::UndockedPogoOT,
     nullptr, false},
    {FsmState::DockPending, FsmEvent::DockDelayTimerExpiredEvent,
     FsmState::Docked, &DockingManager::OnDocked, true},
    {FsmState::DockPending, FsmEvent::InputUpEvent, FsmState::Undocked,
     &DockingManager::OnUndocked, false},
    // Power stays off, but a docking only settling is published as one.
    {FsmState::DockPending, FsmEvent::PogoOverTempEvent,
     FsmState::DockedPogoOT, &DockingManager::OnDockedWithoutCharging, true},
    {FsmState::Docked, FsmEvent::InputUpEvent, FsmState::Undocked,
     &DockingManager::OnUndocked, false},
    {FsmState::Docked, FsmEvent::PogoOverTempEvent, FsmState::DockedPogoOT,
     &DockingManager::OnDockedWithoutCharging, false},
    {FsmState::DockedPogoOT, FsmEvent::PogoNormalTempEvent,
     FsmState::DockPending, &DockingManager::RestartDockDelayTimer, true},
    {FsmState::DockedPogoOT, FsmEvent::InputUpEvent, FsmState::UndockedPogoOT,
     &DockingManager::OnUndocked, false},
    {FsmState::UndockedPogoOT, FsmEvent::PogoNormalTempEvent,
     FsmState::Undocked, nullptr, false},
    {FsmState::UndockedPogoOT, FsmEvent::InputDownEvent,
     FsmState::DockedPogoOT, &DockingManager::OnDockedWithoutCharging, true},
};

DockingManager::DockingManager(MetricsLogger* metrics_logger)
    : DockingManager(metrics_logger,
                     base::BindRepeating(&ReadKeyStatesWithIoctl)) {}

// Both constructors end up here, so a replaced key reader gets the same set-up. The sequence
// current at this point becomes the one on which posted events run. The devices are opened before
// Start, which lets IsHallSensorTriggered answer early.
DockingManager::DockingManager(MetricsLogger* metrics_logger,
                               KeyStateReader key_reader)
    : metrics_logger_(metrics_logger),
      key_reader_(std::move(key_reader)),
      task_runner_(base::SequencedTaskRunner::GetCurrentDefault()) {
  Initialize();
}

DockingManager::~DockingManager() = default;

// A valid input_event_fd_ is the sign that detection is enabled. The descriptor therefore stays in
// a local until the GPIO files are open too, and an early return leaves detection off even if some
// of those files were opened.
void DockingManager::Initialize() {
  const base::CommandLine* command_line =
      base::CommandLine::ForCurrentProcess();
  input_event_filepath_ =
      command_line->GetSwitchValueASCII(kInputEventPathSwitch);
  pogo_power_en_filepath_ =
      command_line->GetSwitchValueASCII(kPogoPowerEnPathSwitch);
  usb_mux_select_filepath_ =
      command_line->GetSwitchValueASCII(kUsbSelectPathSwitch);
  pogo_usb_en_filepath_ =
      command_line->GetSwitchValueASCII(kPogoUsbEnPathSwitch);

  for (const auto& [name, code] :
       {std::pair(kHallKeyCodeSwitch, &hall_key_code_),
        std::pair(kFaultKeyCodeSwitch, &fault_key_code_)}) {
    const std::optional<uint32_t> value = ReadKeyCodeSwitch(name);
    // Absence is told by the empty optional and not by the value, so a key code of 0 is accepted.
    // The first code that is missing ends the set-up, and only that one is named in the log.
    if (!value) {
      LOG(ERROR) << "\"" << name << "\" not provided.";
      return;
    }
    *code = *value;
  }

  if (input_event_filepath_.empty() || pogo_power_en_filepath_.empty() ||
      usb_mux_select_filepath_.empty() || pogo_usb_en_filepath_.empty()) {
    LOG(ERROR) << "Missing dock detection configuration; disabling. "
               << "Missing one or more of: " << kInputEventPathSwitch << ", "
               << kPogoPowerEnPathSwitch << ", " << kUsbSelectPathSwitch
               << ", " << kPogoUsbEnPathSwitch;
    return;
  }

  base::ScopedFD input_fd(
      HANDLE_EINTR(open(input_event_filepath_.c_str(), O_RDONLY | O_CLOEXEC)));
  // Saved at once, because later calls, logging included, may change errno.
  const int open_error = errno;
  if (!input_fd.is_valid()) {
    LOG(ERROR) << "Failed to open input device. errno=" << open_error;
    return;
  }

  pogo_power_en_file_ = OpenGpioFile(pogo_power_en_filepath_);
  if (!pogo_power_en_file_.IsValid()) {
    LOG(WARNING) << "Failed to open pogo power gpio device: "
                 << pogo_power_en_filepath_;
    return;
  }
  usb_mux_select_file_ = OpenGpioFile(usb_mux_select_filepath_);
  if (!usb_mux_select_file_.IsValid()) {
    LOG(WARNING) << "Failed to open usb_mux_select gpio device: "
                 << usb_mux_select_filepath_;
    return;
  }
  pogo_usb_en_file_ = OpenGpioFile(pogo_usb_en_filepath_);
  if (!pogo_usb_en_file_.IsValid()) {
    LOG(WARNING) << "Failed to open pogo usb enable gpio device: "
                 << pogo_usb_en_filepath_;
    return;
  }

  input_event_fd_ = std::move(input_fd);
  LOG(INFO) << "DockingManager Initialized"
            << "\ninput_event_filepath: " << input_event_filepath_
            << "\npogo_power_en_filepath: " << pogo_power_en_filepath_
            << "\nusb_mux_select_filepath: " << usb_mux_select_filepath_
            << "\npogo_usb_en_filepath: " << pogo_usb_en_filepath_ << "\n\""
            << kHallKeyCodeSwitch << "\": " << hall_key_code_ << "\n\""
            << kFaultKeyCodeSwitch << "\": " << fault_key_code_;
}

// The weak pointer drops the task if the manager is destroyed before it runs.
void DockingManager::Start() {
  task_runner_->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION("Start"),
      base::BindOnce(&DockingManager::OnStart, weak_factory_.GetWeakPtr()));
}

void DockingManager::OnStart() {
  if (!input_event_fd_.is_valid()) {
    LOG(WARNING) << "Not starting docking detector (disabled).";
    return;
  }
  // Both timers must exist before the initial state is set: OnDocked stops the hall check timer
  // and OnUndocked stops the dock delay timer.
  dock_delay_timer_ = std::make_unique<base::OneShotTimer>();
  hall_check_timer_ = std::make_unique<base::OneShotTimer>();

  // Key events report changes only, so a tablet already on the dock would send none. The level is
  // read instead, and a key that is down counts as docked at once, without the 80 ms delay.
  if (IsKeyPressed(hall_key_code_)) {
    LOG(INFO) << "docking detected on start";
    fsm_state_ = FsmState::Docked;
    OnDocked();
  } else {
    // Run even though the state is already Undocked, so that the GPIOs are driven to '0' whatever
    // they held before. No metric is recorded, as the published value was not a docked one.
    OnUndocked();
  }

  // Unretained is enough here because the manager owns the watch, which ends when it is destroyed.
  input_watch_ = base::FileDescriptorWatcher::WatchReadable(
      input_event_fd_.get(),
      base::BindRepeating(&DockingManager::OnInputEvent,
                          base::Unretained(this)));
  if (!input_watch_) {
    LOG(ERROR) << "Cannot watch the input device " << input_event_filepath_
               << ". Disabling.";
    input_event_fd_.reset();
  }
}

void DockingManager::OnInputEvent() {
  // One record is read per call. If more are queued, the descriptor stays readable and the watch
  // calls again.
  input_event event = {};
  const ssize_t read_size =
      HANDLE_EINTR(read(input_event_fd_.get(), &event, sizeof(event)));
  const int read_error = errno;
  // Anything but one whole record is a failure: end of file (a writer gone)
  // would otherwise be reported as readable for ever, and a short record
  // would be read as garbage.
  if (read_size != static_cast<ssize_t>(sizeof(event))) {
    if (read_size < 0) {
      LOG(ERROR) << "read from input_event_fd_ failed. Disabling. errno="
                 << read_error;
    } else {
      LOG(ERROR) << "read from input_event_fd_ failed. Disabling. errno=0 ("
                 << read_size << " of " << sizeof(event) << " bytes)";
    }
    StopDetection();
    return;
  }

  if (event.type == EV_KEY && event.code == hall_key_code_) {
    LOG(INFO) << "got input event";
    LOG(INFO) << "handle dock event";
    // A key-repeat value of 2 also counts as down. In DockPending or Docked it matches no row, so
    // it neither restarts the delay nor docks twice.
    HandleEvent(event.value != 0 ? FsmEvent::InputDownEvent
                                 : FsmEvent::InputUpEvent);
    return;
  }
  if (event.code == fault_key_code_) {
    if (event.value != 0) metrics_logger_->RecordEvent(kPogoUsbOcMetric);
    LOG(ERROR) << "USB_PROTECTION_IC fault "
               << (event.value != 0 ? "ASSERTED" : "DEASSERTED");
  }
  // Another event from either sensor restarts the 500 ms, giving both time to settle: R at 0 ms
  // and L at 300 ms lead to one check at 800 ms.
  if (event.code == kHallSensorKeyCodeR || event.code == kHallSensorKeyCodeL)
    hall_check_timer_->Start(FROM_HERE, kHallCheckDelay, this,
                             &DockingManager::CheckHallSensors);
}

void DockingManager::StopDetection() {
  // The watch goes first, since it must not outlive the descriptor it watches.
  input_watch_.reset();
  input_event_fd_.reset();
  // From Docked, over-temperature still leads to DockedPogoOT and power off, but the
  // normal-temperature event after it is refused, so power stays off.
  detection_ended_ = true;
  // A docking still settling or a pending hall-sensor check came from the
  // device that is gone; the state and the published value stay.
  dock_delay_timer_->Stop();
  hall_check_timer_->Stop();
}

// Compares the present key levels, not the events that led here. If both reads fail, both give
// false and no mismatch is reported.
void DockingManager::CheckHallSensors() {
  if (IsKeyPressed(kHallSensorKeyCodeR) != IsKeyPressed(kHallSensorKeyCodeL)) {
    LOG(INFO) << "Hall sensors mismatch detected.";
    metrics_logger_->RecordEvent(kHallMismatchMetric);
  }
}

bool DockingManager::IsKeyPressed(uint32_t key_code) {
  if (!input_event_fd_.is_valid()) {
    LOG(ERROR) << "input event fd is not valid";
    return false;
  }
  // Zeroed first, so bytes the reader does not fill count as keys that are up.
  KeyStateBitmap keys = {};
  if (!key_reader_.Run(input_event_fd_.get(), &keys)) {
    LOG(ERROR) << "Failed to get EVIOCGKEY";
    return false;
  }
  // Codes beyond the bitmap cannot be pressed.
  if (key_code / 8 >= keys.size()) return false;
  // Code 38 is bit 6 of byte 4. Code 767 is the last one held, in byte 95; 768 would need byte 96
  // and is refused above.
  return (keys[key_code / 8] >> (key_code % 8)) & 1;
}

// Takes the same path as the real key, so a simulated docking also settles for 80 ms and is
// ignored while detection is not running.
void DockingManager::SimulateDocking(bool docked) {
  PostEvent("SimulateDocking",
            docked ? FsmEvent::InputDownEvent : FsmEvent::InputUpEvent);
}

Observer<DockingState> DockingManager::ObserveDockingState() {
  return docking_state_.Observe();
}

void DockingManager::SetPogoOverTemp(bool over_temperature) {
  PostEvent("SetPogoOverTemp", over_temperature
                                   ? FsmEvent::PogoOverTempEvent
                                   : FsmEvent::PogoNormalTempEvent);
}

// Reads the device on the caller's sequence and does not consult the state machine. It is true as
// soon as the key is down, even while docking settles or the pogo is too hot, and false if the
// read fails.
bool DockingManager::IsHallSensorTriggered() {
  return IsKeyPressed(hall_key_code_);
}

// Posting keeps fsm_state_ on one sequence, whichever the caller is on, and means an event never
// starts in the middle of another's transition. Events still queued when the manager is destroyed
// are dropped.
void DockingManager::PostEvent(const char* location, FsmEvent event) {
  task_runner_->PostTask(
      FROM_HERE_WITH_EXPLICIT_FUNCTION(location),
      base::BindOnce(&DockingManager::HandleEvent, weak_factory_.GetWeakPtr(),
                     event));
}

void DockingManager::HandleEvent(FsmEvent event) {
  // Without the timers (detection disabled, or not started yet) the state
  // machine cannot run: a docking would never settle.
  if (!dock_delay_timer_) {
    LOG(WARNING) << "Docking detection is not running; ignoring "
                 << FsmEventName(event);
    return;
  }
  for (const Transition& row : kTransitions) {
    if (row.state != fsm_state_ || row.event != event) continue;
    if (row.docks && detection_ended_) {
      LOG(WARNING) << "Docking detection has ended; ignoring "
                   << FsmEventName(event) << " in " << FsmStateName(fsm_state_);
      return;
    }
    LOG(INFO) << FsmStateName(fsm_state_) << " ---> [" << FsmEventName(event)
              << "] ---> " << FsmStateName(row.next_state);
    // The action sees the old state.
    if (row.action) (this->*row.action)();
    // No action calls HandleEvent itself; the delay timer only schedules it, so the state is
    // already DockPending when that event arrives.
    fsm_state_ = row.next_state;
    return;
  }
  // Reached by harmless repeats too, such as a normal-temperature report while Undocked; state,
  // GPIOs and published value stay as they are.
  LOG(WARNING) << "no transition found for: " << FsmStateName(fsm_state_)
               << " " << FsmEventName(event);
}

// Starting a running timer begins the delay again. Key down at 0 ms, up at 50 and down at 60 docks
// at 140 ms. The GPIOs are left alone meanwhile, at the '0' written when the previous state was
// entered.
void DockingManager::RestartDockDelayTimer() {
  dock_delay_timer_->Start(
      FROM_HERE, kDockDelay,
      base::BindOnce(&DockingManager::HandleEvent, base::Unretained(this),
                     FsmEvent::DockDelayTimerExpiredEvent));
}

// Both docked values count as one docking, so going from Docked to too hot and back records no
// second metric.
bool DockingManager::PublishedStateIsDocked() const {
  const DockingState published = docking_state_.ReadValue();
  return published == DockingState::Docked ||
         published == DockingState::DockedWithoutCharging;
}

void DockingManager::OnDocked() {
  // A hall check still pending is dropped: one started together with the docking would be due at
  // 500 ms, but the docking settles at 80 ms.
  hall_check_timer_->Stop();
  LOG(INFO) << "Docked.";
  WriteGpios('1');
  // The metric must come before SetValue, because it depends on the value published until now.
  if (!PublishedStateIsDocked()) metrics_logger_->RecordEvent(kDockedMetric);
  docking_state_.SetValue(DockingState::Docked);
}

void DockingManager::OnUndocked() {
  LOG(INFO) << "UnDocked.";
  // Otherwise a docking broken off early would still expire later, in a state with no row for it.
  dock_delay_timer_->Stop();
  WriteGpios('0');
  // A key let go before the delay ended was never published as docked, so it records nothing. If
  // the tablet was settling again after over-temperature, the published value is still a docked
  // one and the undocking is counted.
  if (PublishedStateIsDocked()) metrics_logger_->RecordEvent(kUndockedMetric);
  docking_state_.SetValue(DockingState::Undocked);
}

// From UndockedPogoOT this runs as soon as the key goes down, with no 80 ms delay, as power stays
// off. A docking first published here is not counted again when it cools down and reaches
// OnDocked.
void DockingManager::OnDockedWithoutCharging() {
  LOG(INFO) << "Docked without charging.";
  WriteGpios('0');
  if (!PublishedStateIsDocked()) metrics_logger_->RecordEvent(kDockedOtMetric);
  docking_state_.SetValue(DockingState::DockedWithoutCharging);
}

void DockingManager::WriteGpios(char value) {
  // The array order is the write order, for switching on and off alike: multiplexer, USB enable,
  // then power.
  const struct {
    base::File* file;
    const char* name;
  } kGpios[] = {
      {&usb_mux_select_file_, "usb_mux_select_file_"},
      {&pogo_usb_en_file_, "pogo_usb_en_file_"},
      {&pogo_power_en_file_, "pogo_power_en_file_"},
  };
  for (const auto& gpio : kGpios) {
    // Offset 0 makes each write replace the file's value. A failed write is logged and the
    // remaining files are still written; the caller publishes its state either way.
    if (gpio.file->Write(0, &value, 1) != 1)
      LOG(ERROR) << "write to " << gpio.name << " failed.";
  }
}

const char* DockingManager::FsmStateName(FsmState state) {
  switch (state) {
    case FsmState::Undocked:
      return "FsmState::Undocked";
    case FsmState::DockPending:
      return "FsmState::DockPending";
    case FsmState::Docked:
      return "FsmState::Docked";
    case FsmState::DockedPogoOT:
      return "FsmState::DockedPogoOT";
    case FsmState::UndockedPogoOT:
      return "FsmState::UndockedPogoOT";
  }
  // The switch has no default, so compilers can warn when an enumerator is added without a name.
  // This line serves values outside the enum.
  return "FsmState::Unknown";
}

const char* DockingManager::FsmEventName(FsmEvent event) {
  switch (event) {
    case FsmEvent::InputDownEvent:
      return "InputDownEvent";
    case FsmEvent::DockDelayTimerExpiredEvent:
      return "DockDelayTimerExpiredEvent";
    case FsmEvent::InputUpEvent:
      return "InputUpEvent";
    case FsmEvent::PogoOverTempEvent:
      return "PogoOverTempEvent";
    case FsmEvent::PogoNormalTempEvent:
      return "PogoNormalTempEvent";
  }
  return "UnknownEvent";
}

}  // namespace ondrel
