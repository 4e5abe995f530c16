// Whether the user agreed to usage reporting, and whether reports may go
// out now.

#ifndef COMPONENTS_METRICS_ENABLED_STATE_PROVIDER_H_
#define COMPONENTS_METRICS_ENABLED_STATE_PROVIDER_H_

namespace ondrel {

class EnabledStateProvider {
 public:
  virtual ~EnabledStateProvider() = default;

  virtual bool IsConsentGiven() = 0;
  // Consent given, and nothing forbids reporting in this run.
  virtual bool IsReportingAllowed() = 0;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_ENABLED_STATE_PROVIDER_H_
