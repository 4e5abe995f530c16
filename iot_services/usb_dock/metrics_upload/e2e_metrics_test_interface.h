// The dock metrics manager's end-to-end metrics test, as the dock's debug
// commands start it.

#ifndef IOT_SERVICES_USB_DOCK_METRICS_UPLOAD_E2E_METRICS_TEST_INTERFACE_H_
#define IOT_SERVICES_USB_DOCK_METRICS_UPLOAD_E2E_METRICS_TEST_INTERFACE_H_

namespace ondrel {

class E2EMetricsTestInterface {
 public:
  // Any sequence; runs on the manager's own.
  virtual void InvokeE2EMetricsTest() = 0;
  virtual ~E2EMetricsTestInterface() = default;
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_METRICS_UPLOAD_E2E_METRICS_TEST_INTERFACE_H_
