// DcsManager: applies the receiver configuration that the tablet pushes
// (see DcsResponder). It sets the dock's virtual release channel from the
// configuration's platform settings and hands the configuration to its
// observers (the dock identity responder takes its token settings from it).
// Lives on the router's sequence.

#ifndef IOT_SERVICES_USB_DOCK_RESPONDERS_DCS_MANAGER_H_
#define IOT_SERVICES_USB_DOCK_RESPONDERS_DCS_MANAGER_H_

#include <set>

namespace ondrel {

namespace receiver::proto {
class BaseConfiguration;
}  // namespace receiver::proto

class SystemProperties;

class DcsManager {
 public:
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void OnConfigurationApplied(
        const receiver::proto::BaseConfiguration& config) = 0;
  };

  // |system_properties| is not owned.
  explicit DcsManager(SystemProperties* system_properties);
  DcsManager(const DcsManager&) = delete;
  DcsManager& operator=(const DcsManager&) = delete;
  ~DcsManager();

  // Observers are not owned and stay for the manager's life; adding one
  // twice adds it once.
  void AddObserver(Observer* observer);

  // False (logged) when the platform settings are not a JSON dictionary or
  // the channel cannot be stored; the channel then stays as it was and
  // observers are not told.
  bool ApplyConfiguration(const receiver::proto::BaseConfiguration& config);

 private:
  SystemProperties* const system_properties_;
  std::set<Observer*> observers_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_RESPONDERS_DCS_MANAGER_H_
