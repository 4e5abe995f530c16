// The process-wide source of device identity: any component asks
// DeviceInfoProvider::Get() for the current provider (which may be none)
// and reads, for instance, the serial number from it.

#ifndef SERVICE_BASE_DEVICE_INFO_PROVIDER_H_
#define SERVICE_BASE_DEVICE_INFO_PROVIDER_H_

#include <cstdint>
#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/observer_list_threadsafe.h"

namespace ondrel {

class DeviceInfoProvider {
 public:
  class Observer {
   public:
    virtual ~Observer() = default;
  };

  // The first provider constructed while there is none becomes the
  // process-wide one, until it is destroyed.
  DeviceInfoProvider();
  DeviceInfoProvider(const DeviceInfoProvider&) = delete;
  DeviceInfoProvider& operator=(const DeviceInfoProvider&) = delete;
  virtual ~DeviceInfoProvider();

  // The process-wide provider, or null.
  static DeviceInfoProvider* Get();

  // The operations in their fixed order. Those named Reserved* are kept for
  // their place only; nothing in the system asks them.
  virtual std::string ReservedText1() = 0;
  virtual std::string ReservedText2() = 0;
  virtual std::string ReservedText3() = 0;
  virtual std::string ReservedText4() = 0;
  virtual uint64_t ReservedNumber1() = 0;
  virtual std::string ReservedText5() = 0;
  virtual bool ReservedFlag1() = 0;
  virtual std::string ReservedText6() = 0;
  virtual bool ReservedFlag2() = 0;
  virtual bool ReservedFlag3() = 0;
  virtual int ReservedInteger() = 0;
  virtual bool ReservedFlag4() = 0;
  virtual bool ReservedFlag5() = 0;
  virtual bool ReservedFlag6() = 0;
  virtual std::string GetDeviceModel() = 0;
  virtual std::string ReservedText7() = 0;
  virtual std::string GetManufacturer() = 0;
  virtual std::string GetProductName() = 0;
  virtual std::string GetBuildVersion() = 0;
  virtual std::string GetSerialNumber() = 0;
  virtual int GetBuildType() = 0;
  virtual std::string GetReleaseChannel() = 0;
  virtual std::string ReservedText8() = 0;
  virtual std::string ReservedText9() = 0;
  virtual bool ReservedFlag7() = 0;
  virtual bool ReservedFlag8() = 0;
  virtual bool ReservedFlag9() = 0;
  virtual bool ReservedFlag10() = 0;
  virtual bool ReservedFlag11() = 0;
  virtual std::string GetDeviceModelName() = 0;
  virtual std::string ReservedText10() = 0;
  virtual uint64_t ReservedNumber2() = 0;
  virtual std::string ReservedText11() = 0;
  virtual std::string ReservedText12() = 0;
  virtual std::string ReservedText13() = 0;
  virtual std::string ReservedText14() = 0;
  virtual bool ReservedFlag12() = 0;
  virtual bool ReservedFlag13() = 0;
  virtual bool ReservedFlag14() = 0;
  virtual bool ReservedFlag15() = 0;
  virtual bool ReservedFlag16() = 0;
  virtual bool ReservedFlag17() = 0;

 protected:
  // Nothing in the system observes providers yet.
  const base::scoped_refptr<base::ObserverListThreadSafe<Observer>> observers_;
};

}  // namespace ondrel

#endif  // SERVICE_BASE_DEVICE_INFO_PROVIDER_H_
