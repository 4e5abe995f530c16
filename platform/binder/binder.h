// The binder library as the device's programs see it: binder objects, the
// service manager and the text output streams.
//
// This stand-in keeps the service registry in a directory (the environment
// variable BINDER_STANDIN_DIR, default "/run/binder-standin"): a service is
// a local stream socket there, named after the service, and a transaction
// is one request and one reply over a connection to it (see
// binder_service.h for the serving side). A transaction gets no more than
// BINDER_STANDIN_TIMEOUT_MS milliseconds (default 5000), connecting
// included: a service that takes the connection and never answers ends it
// with TIMED_OUT.

#ifndef PLATFORM_BINDER_BINDER_H_
#define PLATFORM_BINDER_BINDER_H_

#include <stdint.h>

#include <memory>
#include <ostream>
#include <vector>

#include "platform/binder/parcel.h"

namespace kestrix {

inline constexpr uint32_t INTERFACE_TRANSACTION = 0x5f4e5446;  // "_NTF"

class IBinder {
 public:
  virtual ~IBinder() = default;
  virtual status_t transact(uint32_t code, const Parcel& data, Parcel* reply,
                            uint32_t flags = 0) = 0;
};

class IServiceManager {
 public:
  virtual ~IServiceManager() = default;
  // The names of all registered services.
  virtual std::vector<String16> listServices() = 0;
  // The service named |name|, or none; never waits.
  virtual std::shared_ptr<IBinder> checkService(const String16& name) = 0;
};

// None when the registry cannot be reached.
std::shared_ptr<IServiceManager> defaultServiceManager();

// Text output on standard output and standard error.
extern std::ostream& aout;
extern std::ostream& aerr;

}  // namespace kestrix

#endif  // PLATFORM_BINDER_BINDER_H_
