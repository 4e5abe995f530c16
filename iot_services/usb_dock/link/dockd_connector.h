// DockdConnector: the dock's link to dockd, the USB link daemon that
// reaches the tablet. It carries opaque bytes: outgoing sends are cut into
// frames that dockd acknowledges one by one, incoming data frames and link
// status changes go to the single user given to Start.

#ifndef IOT_SERVICES_USB_DOCK_LINK_DOCKD_CONNECTOR_H_
#define IOT_SERVICES_USB_DOCK_LINK_DOCKD_CONNECTOR_H_

#include <string>

#include "base/functional/callback.h"
#include "base/time/time.h"

namespace ondrel {

// What dockd reports about the USB link to the tablet.
enum class HostLinkEvent {
  kLinkDown = 0,
  kLinkUp = 1,
  kLinkResumed = 2,
};

class DockdConnector {
 public:
  using DataCallback = base::RepeatingCallback<void(std::string)>;
  using ConnectionCallback = base::RepeatingCallback<void(HostLinkEvent)>;
  using SendDoneCallback = base::OnceCallback<void(bool)>;

  virtual ~DockdConnector() = default;

  // Whether the caller runs on the connector's sequence.
  virtual bool CalledOnValidSequence() const = 0;

  // Both callbacks must be set; they run on the connector's sequence.
  virtual void Start(DataCallback data_callback,
                     ConnectionCallback connection_callback) = 0;

  // Closes the link; every send in flight completes with false.
  virtual void Stop() = 0;

  // Sends |data|; |done| runs exactly once, true when dockd acknowledged
  // every frame.
  virtual void Send(std::string data, SendDoneCallback done) = 0;

  // The user took a whole request from the current connection: it counts
  // as working, so that the reconnection after it goes out at once.
  virtual void MarkConnectionWorking() = 0;

  // How long, in all, the connector has held data from dockd back from its
  // user (while the dock took no new work); grows while it holds some. The
  // user's waits for the rest of a message leave this time out.
  virtual base::TimeDelta TimeDataHeld() const = 0;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_LINK_DOCKD_CONNECTOR_H_
