// The text commands of the fake_power_peers program, one line each, run
// against the three fake peers. Run() returns the reply line: "ok", or
// "error: " and why.
//
//   status LEVEL RUNTIME      battery status to the status observers
//   temperature DEGREES       battery temperature
//   chime 0|1                 chime battery activity
//   saver 0|1                 battery-saver mode to the subscribers
//   ignored                   the notifications clients take and drop
//   malformed battery|temperature|chime|saver
//                             one message that breaks the wire contract
//   drop PEER                 close every client pipe of PEER
//   refuse PEER on|off        close (or take again) each later bind
//   refuse-subscriptions on|off
//   state                     binds and observers of each peer
// PEER is battery, chime, vdsm or all.

#ifndef TESTING_POWER_PEERS_POWER_PEERS_CONSOLE_H_
#define TESTING_POWER_PEERS_POWER_PEERS_CONSOLE_H_

#include <string>
#include <vector>

#include "testing/power_peers/fake_battery_service.h"
#include "testing/power_peers/fake_chime_battery_service.h"
#include "testing/power_peers/fake_connectivity_manager.h"

namespace ondrel {

class PowerPeersConsole {
 public:
  // The peers outlive the console.
  PowerPeersConsole(FakeBatteryService* battery, FakeChimeBatteryService* chime,
                    FakeConnectivityManager* manager);

  std::string Run(const std::string& line);

  // One line: "battery binds=N observers=N temperature_observers=N chime
  // binds=N observers=N vdsm binds=N subscribers=N".
  std::string State();

  static const char kUsage[];

 private:
  // The peers PEER names; empty for an unknown name.
  std::vector<FakePeerService*> Peers(const std::string& name);

  FakeBatteryService* const battery_;
  FakeChimeBatteryService* const chime_;
  FakeConnectivityManager* const manager_;
};

}  // namespace ondrel

#endif  // TESTING_POWER_PEERS_POWER_PEERS_CONSOLE_H_
