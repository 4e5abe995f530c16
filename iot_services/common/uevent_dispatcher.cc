/*
 * AddObserver creates the monitor on demand, from the test factory if one is set. The monitor then
 * calls back into OnUevent, which hands the unparsed bytes to the observers synchronously.
 */
#include "iot_services/common/uevent_dispatcher.h"

#include <unistd.h>

namespace ondrel {

UeventDispatcher::UeventDispatcher() = default;
UeventDispatcher::~UeventDispatcher() = default;

void UeventDispatcher::AddObserver(Observer* observer) {
  if (!observers_.HasObserver(observer)) observers_.AddObserver(observer);
  if (monitor_) return;
  if (socket_factory_) {
    monitor_ =
        UeventMonitor::CreateForTesting(this, socket_factory_.Run(), getuid());
  } else {
    monitor_ = UeventMonitor::Create(this);
  }
}

void UeventDispatcher::RemoveObserver(Observer* observer) {
  observers_.RemoveObserver(observer);
  // This can run inside OnUevent, while the monitor destroyed here is still on the call stack.
  // That works because the monitor uses none of its members after calling its delegate.
  if (observers_.empty()) monitor_.reset();
}

void UeventDispatcher::OnUevent(const char* data, size_t length) {
  for (Observer& observer : observers_) observer.OnUevent(data, length);
}

void UeventDispatcher::SetSocketFactoryForTesting(
    base::RepeatingCallback<base::ScopedFD()> factory) {
  socket_factory_ = std::move(factory);
}

}  // namespace ondrel
