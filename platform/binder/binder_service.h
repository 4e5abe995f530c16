// The serving side of the binder stand-in: registers a service under a name
// and answers its transactions on a thread of its own until destroyed.

#ifndef PLATFORM_BINDER_BINDER_SERVICE_H_
#define PLATFORM_BINDER_BINDER_SERVICE_H_

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "platform/binder/binder.h"

namespace kestrix {

class BinderService {
 public:
  using Handler = std::function<status_t(uint32_t code, const Parcel& data,
                                         Parcel* reply, uint32_t flags)>;

  // Registers |name| in the registry; none when that fails.
  static std::unique_ptr<BinderService> Register(const std::string& name,
                                                 Handler handler);
  ~BinderService();

 private:
  BinderService(std::string path, int listener, const int stop[2],
                Handler handler);
  void Serve();

  const std::string path_;
  const int listener_;
  // A pipe whose write end is closed to end Serve().
  const int stop_read_;
  const int stop_write_;
  Handler handler_;
  std::thread thread_;
};

}  // namespace kestrix

#endif  // PLATFORM_BINDER_BINDER_SERVICE_H_
