/*
 * Turns the words of a "power" debug command into calls on the power service and its power
 * manager. The constructor fills a table from command name to member function, and HandleCommand
 * parses the words, looks up the first positional one and hands over the parsed line. Whichever
 * function ends the command writes its text first and then finishes the wrapper, with true when
 * the command was refused and false when it worked. The table stays empty unless the build type is
 * 0, and HandleCommand tests the build type again so that other builds get an explanation instead
 * of the usage text.
 */
#include "iot_services/power/power_cli_responder.h"

#include <iomanip>
#include <optional>
#include <sstream>

#include "base/logging.h"
#include "base/numerics/safe_conversions.h"
#include "base/strings/string_number_conversions.h"
#include "iot_services/power/power_service.h"
#include "iot_services/power/power_utils.h"

namespace ondrel {

// Serves both as the usage text given to ResponderBase and as the tail of the "Invalid Command"
// reply.
const char PowerCliResponder::kUsage[] =
    "\n"
    "Usage:  <icli> power [subcommand]\n"
    "\n"
    "    mockmode [mode] [reason]: signal \"mode\" to observers.\n"
    "        mode: normal, mildthrottle, extremethrottle, emergencythrottle,\n"
    "              hotshutdown, coldshutdown, undefined\n"
    "        reason (optional): thermal, battery, shortcircuit\n"
    "    querymode: query the mode being emitted to observers.\n"
    "    mockfloatinput [state machine] [input] (value):\n"
    "        mock float input in power manager. If value is not populated,\n"
    "        will delete the mocked value.\n"
    "        To input a negative value, use \"N\" instead of a dash \"-\".\n"
    "        e.g. N21 represents -21. This avoids parsing it as a switch.\n"
    "    mockboolinput [state machine] [input] (value):\n"
    "        mock float input in power manager. If value is not populated,\n"
    "        will delete the mocked value. Value should be 0 or 1.\n"
    "\n"
    "\n";

namespace {

// Named because it is used twice: as a key of the handler table and in MockInput, which compares
// the first word with it to tell a float from a bool.
constexpr char kMockFloatInput[] = "mockfloatinput";

// "thermal" 1, "battery" 2, "shortcircuit" 3, else 0 (with a WARNING).
int ParseReason(const std::string& text) {
  if (text == "thermal") return 1;
  if (text == "battery") return 2;
  if (text == "shortcircuit") return 3;
  // An omitted reason arrives here as an empty string, so "mockmode normal" also logs this warning
  // and gets reason 0.
  LOG(WARNING) << "did not recognize '" << text << "' as reason";
  return 0;
}

// A mocked value: a number, where a leading "N" stands for a minus sign.
struct MockValue {
  // Both fields are set together or both left empty. Empty stands for no value, which by the usage
  // text deletes the mock.
  std::optional<float> number;
  std::optional<bool> truth;
};

// "N21" loses its first letter, parses as 21 and gives the number -21 with truth true. "0" gives 0
// and false, and "2" gives truth true because anything but zero counts. Text that is no number,
// such as "21C", gives the same empty result as an omitted value.
MockValue ParseMockValue(std::string text) {
  bool negate = false;
  // A lone "N" has no digits after it, so it is left as it is and then fails to parse.
  if (text.size() >= 2 && text[0] == 'N') {
    negate = true;
    text.erase(0, 1);
  }
  double parsed;
  if (!base::StringToDouble(text, &parsed)) return {};
  // Beyond the float range a reading is the largest float of its sign.
  return {base::saturated_cast<float>(negate ? -parsed : parsed),
          parsed != 0};
}

}  // namespace

PowerCliResponder::PowerCliResponder(PowerService* service)
    : ResponderBase(kUsage, kTimeoutMs), service_(service) {
  if (service_->build_type() != 0) return;
  handlers_["mockmode"] = &PowerCliResponder::MockMode;
  handlers_["querymode"] = &PowerCliResponder::QueryMode;
  handlers_[kMockFloatInput] = &PowerCliResponder::MockInput;
  handlers_["mockboolinput"] = &PowerCliResponder::MockInput;
}

PowerCliResponder::~PowerCliResponder() = default;

// Expects the words after "power", so the first positional word is the subcommand.
void PowerCliResponder::HandleCommand(
    const std::vector<std::string>& args,
    base::scoped_refptr<ResponderWrapper> wrapper) {
  if (service_->build_type() != 0) {
    wrapper->Write("\npower icli support only available on eng builds.\n\n");
    wrapper->Finish(true);
    return;
  }
  // CommandLine takes the first element for the program's name and leaves it out of GetArgs.
  // Without this placeholder the subcommand itself would be swallowed.
  base::CommandLine::StringVector argv = {"program"};
  argv.insert(argv.end(), args.begin(), args.end());
  const base::CommandLine command(argv);
  // Words with a leading dash are parsed as switches and do not appear here, which is why negative
  // values are written with "N".
  const auto positional = command.GetArgs();
  // No words at all, or nothing but switches, counts as an unknown command and gets the usage
  // text.
  auto handler =
      positional.empty() ? handlers_.end() : handlers_.find(positional[0]);
  if (handler == handlers_.end()) {
    wrapper->Write(std::string("\nInvalid Command\n") + kUsage);
    wrapper->Finish(true);
    return;
  }
  (this->*handler->second)(command, wrapper.get());
}

void PowerCliResponder::MockMode(const base::CommandLine& command,
                                 ResponderWrapper* wrapper) {
  const auto args = command.GetArgs();
  if (args.size() < 2) {
    wrapper->Write("Must provide id and mode for mocking\n");
    wrapper->Finish(true);
    return;
  }
  // Read before the mock is stored, so that the log line can name the mode being replaced.
  const PowerService::Mode old_mode = service_->GetEffectiveMode();
  const int mode = ParseModeName(args[1]);
  const int reason = ParseReason(args.size() > 2 ? args[2] : "");
  service_->set_mocked_mode(PowerService::Mode{mode, reason});
  LOG(INFO) << "(Mocked) Mode transition: " << ModeDisplayName(old_mode.first)
            << " -> " << ModeDisplayName(mode) << " due to "
            << ModeReasonName(reason);
  service_->NotifyModeObservers();
  if (mode != 0) {
    wrapper->Write("Set mode to " + args[1] + "\n");
    wrapper->Finish(false);
    return;
  }
  wrapper->Write("Unrecognized mode setting, deleting mocked mode.\n");
  service_->set_mocked_mode(std::nullopt);
  wrapper->Finish(true);
}

// Shows the service's effective mode, the same value MockMode logs as the old one; the pair holds
// the mode first and the reason second.
void PowerCliResponder::QueryMode(const base::CommandLine& command,
                                  ResponderWrapper* wrapper) {
  const PowerService::Mode mode = service_->GetEffectiveMode();
  std::ostringstream text;
  text << "Current mode: " << ToPowerMode(mode.first) << "\n"
       << "Mode reason: " << ToModeReason(mode.second) << "\n";
  wrapper->Write(text.str());
  wrapper->Finish(false);
}

void PowerCliResponder::MockInput(const base::CommandLine& command,
                                  ResponderWrapper* wrapper) {
  PowerManager* manager = service_->power_manager();
  // The service can be without a power manager, and then there is no state machine to mock.
  if (!manager) {
    wrapper->Write("No power manager\n");
    wrapper->Finish(true);
    return;
  }
  const auto args = command.GetArgs();
  // The command's own name counts as one of the three, so "mockfloatinput thermal soc" passes with
  // its value left out.
  if (args.size() < 3) {
    wrapper->Write(
        "Must provide state machine name and input name for mocking\n");
    wrapper->Finish(true);
    return;
  }
  const std::string& machine = args[1];
  const std::string& input = args[2];
  const MockValue value =
      args.size() > 3 ? ParseMockValue(args[3]) : MockValue();
  bool mocked;
  if (args[0] == kMockFloatInput) {
    std::ostringstream shown;
    if (value.number)
      shown << std::fixed << std::setprecision(6) << *value.number;
    else
      shown << "NULL";
    LOG(INFO) << "Mock float input received. state_machine:" << machine
              << " sensor:" << input << "]:" << shown.str();
    mocked = manager->MockFloatInput(machine, input, value.number);
  } else {
    mocked = manager->MockBoolInput(machine, input, value.truth);
  }
  // False can mean an unknown machine, which the manager logs by name; the reply therefore points
  // to the logs.
  if (mocked) {
    wrapper->Finish(false);
    return;
  }
  wrapper->Write("Mocking input was unsuccessful, check logs for details");
  wrapper->Finish(true);
}

}  // namespace ondrel
