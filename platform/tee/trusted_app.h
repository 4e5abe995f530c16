// A simulated trusted application: one instance per open session.

#ifndef PLATFORM_TEE_TRUSTED_APP_H_
#define PLATFORM_TEE_TRUSTED_APP_H_

#include <cstdint>
#include <memory>

#include "platform/tee/tee_client_api.h"

namespace tee_standin {

class Settings;

class TrustedApp {
 public:
  virtual ~TrustedApp() = default;

  // Runs |command| on |params| (four entries, typed by |param_types|),
  // writing outputs in place. Results come with origin TRUSTED_APP.
  virtual TEEC_Result Invoke(uint32_t command, uint32_t param_types,
                             TEEC_Parameter* params) = 0;
};

// The application installed under |uuid|, or null when there is none.
std::unique_ptr<TrustedApp> CreateTrustedApp(const TEEC_UUID& uuid,
                                             const Settings& settings);

std::unique_ptr<TrustedApp> CreateSigningApp();
std::unique_ptr<TrustedApp> CreatePairingApp(const Settings& settings);
std::unique_ptr<TrustedApp> CreateStreamingApp(const Settings& settings);

}  // namespace tee_standin

#endif  // PLATFORM_TEE_TRUSTED_APP_H_
