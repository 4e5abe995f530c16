// A device information provider for tests: becomes the process-wide
// provider while alive (when none exists) and answers every question with
// an empty value, except the serial number, which the test sets.

#ifndef SERVICE_BASE_TEST_FAKE_DEVICE_INFO_PROVIDER_H_
#define SERVICE_BASE_TEST_FAKE_DEVICE_INFO_PROVIDER_H_

#include <cstdint>
#include <string>

#include "service_base/device_info_provider.h"

namespace ondrel {

// Implements the provider interface with fixed answers, so code that asks for device details can
// run in a test without a device. The overrides keep no state and depend on no call order; the one
// answer that can vary is read from a public field at the moment of the call. A test creates the
// object, assigns that field if it matters, and then runs the code under test.
class FakeDeviceInfoProvider : public DeviceInfoProvider {
 public:
  std::string ReservedText1() override { return std::string(); }
  std::string ReservedText2() override { return std::string(); }
  std::string ReservedText3() override { return std::string(); }
  std::string ReservedText4() override { return std::string(); }
  uint64_t ReservedNumber1() override { return 0; }
  std::string ReservedText5() override { return std::string(); }
  bool ReservedFlag1() override { return false; }
  std::string ReservedText6() override { return std::string(); }
  bool ReservedFlag2() override { return false; }
  bool ReservedFlag3() override { return false; }
  int ReservedInteger() override { return 0; }
  bool ReservedFlag4() override { return false; }
  bool ReservedFlag5() override { return false; }
  bool ReservedFlag6() override { return false; }
  // The text getters return a fresh empty string, so callers take their path for missing
  // information unless a test subclass overrides the getter.
  std::string GetDeviceModel() override { return std::string(); }
  std::string ReservedText7() override { return std::string(); }
  std::string GetManufacturer() override { return std::string(); }
  std::string GetProductName() override { return std::string(); }
  std::string GetBuildVersion() override { return std::string(); }
  // Returns a copy: after assigning "A1", reading, and then assigning "B2", the first result is
  // still "A1" and the next call gives "B2".
  std::string GetSerialNumber() override { return serial_number; }
  int GetBuildType() override { return 0; }
  std::string GetReleaseChannel() override { return std::string(); }
  std::string ReservedText8() override { return std::string(); }
  std::string ReservedText9() override { return std::string(); }
  bool ReservedFlag7() override { return false; }
  bool ReservedFlag8() override { return false; }
  bool ReservedFlag9() override { return false; }
  bool ReservedFlag10() override { return false; }
  bool ReservedFlag11() override { return false; }
  std::string GetDeviceModelName() override { return std::string(); }
  std::string ReservedText10() override { return std::string(); }
  uint64_t ReservedNumber2() override { return 0; }
  std::string ReservedText11() override { return std::string(); }
  std::string ReservedText12() override { return std::string(); }
  std::string ReservedText13() override { return std::string(); }
  std::string ReservedText14() override { return std::string(); }
  bool ReservedFlag12() override { return false; }
  bool ReservedFlag13() override { return false; }
  bool ReservedFlag14() override { return false; }
  bool ReservedFlag15() override { return false; }
  bool ReservedFlag16() override { return false; }
  bool ReservedFlag17() override { return false; }

  // Empty until a test assigns it. There is no lock, so assign it on the sequence that reads it,
  // or before other threads start asking.
  std::string serial_number;
};

}  // namespace ondrel

#endif  // SERVICE_BASE_TEST_FAKE_DEVICE_INFO_PROVIDER_H_
