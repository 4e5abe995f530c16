// Forwards kernel uevents to every registered observer, keeping a
// UeventMonitor exactly while there is at least one.

#ifndef IOT_SERVICES_COMMON_UEVENT_DISPATCHER_H_
#define IOT_SERVICES_COMMON_UEVENT_DISPATCHER_H_

#include <cstddef>
#include <memory>

#include "base/files/scoped_file.h"
#include "base/functional/callback.h"
#include "base/observer_list.h"
#include "iot_services/common/uevent_monitor.h"

namespace ondrel {

class UeventDispatcher : public UeventMonitor::Delegate {
 public:
  class Observer {
   public:
    virtual ~Observer() = default;
    virtual void OnUevent(const char* data, size_t length) = 0;
  };

  UeventDispatcher();
  UeventDispatcher(const UeventDispatcher&) = delete;
  UeventDispatcher& operator=(const UeventDispatcher&) = delete;
  ~UeventDispatcher() override;

  // Adding an observer already present does nothing more.
  void AddObserver(Observer* observer);
  // Removing the last observer closes the socket.
  void RemoveObserver(Observer* observer);

  // UeventMonitor::Delegate:
  void OnUevent(const char* data, size_t length) override;

  // Monitors made from now on watch the factory's socket and accept
  // messages from this process's uid.
  void SetSocketFactoryForTesting(
      base::RepeatingCallback<base::ScopedFD()> factory);

 private:
  std::unique_ptr<UeventMonitor> monitor_;
  base::RepeatingCallback<base::ScopedFD()> socket_factory_;
  base::ObserverList<Observer> observers_;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_COMMON_UEVENT_DISPATCHER_H_
