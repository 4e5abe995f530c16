/*
 * Turns one line of text into calls on the three fake peers and gives back one line of reply.
 * Run() splits the line into words, picks the command by name, argument count and whether the
 * arguments parse, and calls the peers directly; Peers() maps a peer name to the objects it
 * covers. The console keeps no state between lines, so what "refuse" or "drop" changes lives in
 * the peers.
 */
#include "testing/power_peers/power_peers_console.h"

#include <sstream>

#include "base/strings/string_number_conversions.h"
#include "base/strings/string_split.h"

namespace ondrel {

// Run() does not consult this text, so a new command has to be added both here and in its chain of
// conditions.
const char PowerPeersConsole::kUsage[] =
    "Commands, one a line:\n"
    "  status LEVEL RUNTIME       battery status (level 0..1, runtime; -1 "
    "unknown)\n"
    "  temperature DEGREES        battery temperature\n"
    "  chime 0|1                  chime battery activity\n"
    "  saver 0|1                  battery-saver mode\n"
    "  ignored                    notifications clients take and drop\n"
    "  malformed battery|temperature|chime|saver\n"
    "                             a message that breaks the wire contract\n"
    "  drop PEER                  close every client pipe of PEER\n"
    "  refuse PEER on|off         close each later bind at once, or not\n"
    "  refuse-subscriptions on|off\n"
    "  state                      binds and observers of each peer\n"
    "PEER: battery, chime, vdsm or all.\n";

namespace {

// Matches exactly, case included: "ON" or "true" gives false and leaves *out as it was.
bool ParseSwitch(const std::string& text, bool* out) {
  if (text == "on" || text == "1") {
    *out = true;
    return true;
  }
  if (text == "off" || text == "0") {
    *out = false;
    return true;
  }
  return false;
}

// Parses as double, then narrows, so 30.5 stays exact but 0.1 is rounded to the nearest float. On
// failure *out is untouched, because the parser writes to the local value.
bool ParseFloat(const std::string& text, float* out) {
  double value;
  if (!base::StringToDouble(text, &value)) return false;
  *out = static_cast<float>(value);
  return true;
}

}  // namespace

PowerPeersConsole::PowerPeersConsole(FakeBatteryService* battery,
                                     FakeChimeBatteryService* chime,
                                     FakeConnectivityManager* manager)
    : battery_(battery), chime_(chime), manager_(manager) {}

// The empty result doubles as the "unknown name" signal that Run() tests before it acts.
std::vector<FakePeerService*> PowerPeersConsole::Peers(
    const std::string& name) {
  if (name == "battery") return {battery_};
  if (name == "chime") return {chime_};
  if (name == "vdsm") return {manager_};
  if (name == "all") return {battery_, chime_, manager_};
  return {};
}

// Not const: counting the chime observers and the subscribers also removes those whose far end has
// closed.
std::string PowerPeersConsole::State() {
  std::ostringstream state;
  state << "battery binds=" << battery_->binds()
        << " observers=" << battery_->observer_count()
        << " temperature_observers=" << battery_->temperature_observer_count()
        << " chime binds=" << chime_->binds()
        << " observers=" << chime_->observer_count()
        << " vdsm binds=" << manager_->binds()
        << " subscribers=" << manager_->subscriber_count();
  return state.str();
}

std::string PowerPeersConsole::Run(const std::string& line) {
  const std::vector<std::string> words = base::SplitString(
      line, " \t", base::TRIM_WHITESPACE, base::SPLIT_WANT_NONEMPTY);
  // This has to come before words[0] is read and before size() - 1, which would wrap round for a
  // blank line.
  if (words.empty()) return "error: empty command";
  const std::string& command = words[0];
  const size_t arguments = words.size() - 1;
  float first = 0;
  float second = 0;
  bool flag = false;
  // The argument count is tested before words[1] or words[2] is touched, and && stops at the first
  // failure, so a short line never reads past the end. A bad count or value falls through to the
  // last branch: "status 0.25" has one argument, matches nothing and is reported as a command that
  // cannot run.
  if (command == "status" && arguments == 2 && ParseFloat(words[1], &first) &&
      ParseFloat(words[2], &second)) {
    battery_->SendStatus(first, second);
  } else if (command == "temperature" && arguments == 1 &&
             ParseFloat(words[1], &first)) {
    battery_->SendTemperature(first);
  } else if (command == "chime" && arguments == 1 &&
             ParseSwitch(words[1], &flag)) {
    chime_->SendActive(flag);
  } else if (command == "saver" && arguments == 1 &&
             ParseSwitch(words[1], &flag)) {
    manager_->SendBatterySaverMode(flag);
  } else if (command == "ignored" && arguments == 0) {
    // As with the other plain sends, the reply is "ok" even if nobody is listening.
    battery_->SendIgnoredNotifications();
    chime_->SendIgnoredNotification(true);
    manager_->SendOtherNotifications();
  } else if (command == "malformed" && arguments == 1) {
    const std::string& kind = words[1];
    bool sent = false;
    if (kind == "battery")
      sent = battery_->SendMalformedStatus();
    else if (kind == "temperature")
      sent = battery_->SendMalformedTemperature();
    else if (kind == "chime")
      sent = chime_->SendMalformedActive();
    else if (kind == "saver")
      sent = manager_->SendMalformedBatterySaverMode();
    else
      return "error: unknown kind " + kind;
    // Unlike the plain sends, this one needs a receiver. With no chime observer, "malformed chime"
    // ends here, while an unknown kind has already returned above.
    if (!sent) return "error: no observer for " + kind;
  } else if (command == "drop" && arguments == 1 && !Peers(words[1]).empty()) {
    for (FakePeerService* peer : Peers(words[1])) peer->DropClients();
  } else if (command == "refuse" && arguments == 2 &&
             !Peers(words[1]).empty() && ParseSwitch(words[2], &flag)) {
    for (FakePeerService* peer : Peers(words[1])) peer->set_refuse_binds(flag);
  } else if (command == "refuse-subscriptions" && arguments == 1 &&
             ParseSwitch(words[1], &flag)) {
    manager_->set_refuse_subscriptions(flag);
  } else if (command == "state" && arguments == 0) {
    return State();
  } else {
    // The line is quoted as it was typed, spaces included, not rebuilt from the words.
    return "error: cannot run '" + line + "'";
  }
  return "ok";
}

}  // namespace ondrel
