// Writes the client state into each log: the install and reporting-enabled
// dates, whether the client id is the one the run started with, and after
// an identity reset the old identity in the previous-session log.

#ifndef COMPONENTS_METRICS_CLIENT_STATE_PROVIDER_H_
#define COMPONENTS_METRICS_CLIENT_STATE_PROVIDER_H_

#include <string>

#include "components/metrics/metrics_provider.h"

class PrefService;

namespace ondrel {

class CloneDetector;

class ClientStateProvider : public MetricsProvider {
 public:
  ClientStateProvider(PrefService* local_state, bool ids_reset,
                      const std::string& old_client_id,
                      const std::string& start_client_id,
                      const CloneDetector* clone_detector);
  ~ClientStateProvider() override;

  // MetricsProvider:
  void FillSystemProfile(metrics::SystemProfileProto* profile) override;
  void AddPreviousSessionData(metrics::GlentUserMetricsExtension* log) override;
  void AddCurrentSessionData(metrics::GlentUserMetricsExtension* log) override;

 private:
  PrefService* const local_state_;
  const bool ids_reset_;
  const std::string old_client_id_;
  const std::string start_client_id_;
  const CloneDetector* const clone_detector_;
};

}  // namespace ondrel

#endif  // COMPONENTS_METRICS_CLIENT_STATE_PROVIDER_H_
