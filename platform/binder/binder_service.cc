/*
 * Serves transactions on a socket file in the registry directory. Register() binds the path and
 * starts a thread, which takes one connection at a time, reads a request, runs the handler and
 * writes back status and reply. Handlers therefore run one after another, off the registering
 * thread.
 */
#include "platform/binder/binder_service.h"

#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/binder/binder_wire.h"

namespace kestrix {

std::unique_ptr<BinderService> BinderService::Register(const std::string& name,
                                                       Handler handler) {
  if (!wire::IsValidServiceName(name)) return nullptr;
  std::string path = wire::RegistryDirectory() + "/" + name;
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return nullptr;
  memcpy(address.sun_path, path.data(), path.size());
  int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int stop[2] = {-1, -1};
  // The pipe comes last, so a failure leaves at most one descriptor to close. bind() fails when
  // the path already exists, so a name in use cannot be registered twice.
  if (listener < 0 ||
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) !=
          0 ||
      listen(listener, 16) != 0 || pipe2(stop, O_CLOEXEC) != 0) {
    if (listener >= 0) close(listener);
    return nullptr;
  }
  return std::unique_ptr<BinderService>(
      new BinderService(path, listener, stop, std::move(handler)));
}

BinderService::BinderService(std::string path, int listener, const int stop[2],
                             Handler handler)
    : path_(std::move(path)),
      listener_(listener),
      stop_read_(stop[0]),
      stop_write_(stop[1]),
      handler_(std::move(handler)) {
  thread_ = std::thread([this] { Serve(); });
}

BinderService::~BinderService() {
  // Closing the write end wakes poll() in Serve(). The join must come before the other closes, as
  // the thread still polls those descriptors.
  close(stop_write_);
  thread_.join();
  close(stop_read_);
  close(listener_);
  unlink(path_.c_str());
}

void BinderService::Serve() {
  for (;;) {
    pollfd fds[2] = {{listener_, POLLIN, 0}, {stop_read_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) continue;
    // Tested before accepting, so a stop wins over waiting connections. A closed write end reports
    // POLLHUP rather than POLLIN, hence the test for any event.
    if (fds[1].revents) return;
    int peer = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    uint32_t code;
    uint32_t flags;
    std::vector<uint8_t> bytes;
    if (wire::ReadMessage(peer, &code, &flags, &bytes)) {
      Parcel data;
      data.setData(std::move(bytes));
      Parcel reply;
      status_t status = handler_(code, data, &reply, flags);
      wire::WriteMessage(peer, static_cast<uint32_t>(status), 0, reply.data());
    }
    close(peer);  // A bare connection (a look-up) just ends here.
  }
}

}  // namespace kestrix
