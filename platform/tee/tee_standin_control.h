// Test control of the TEE stand-in: scripted failures, reported-length
// overrides, latency, the call log and counters. Programs never use this;
// tests and end-to-end runs do.
//
// The stand-in's trusted applications read their keys and settings from the
// directory named by the environment variable TEE_STANDIN_DIR:
//   streaming_esn        the ESN text
//   streaming_cbc.key    AES key (16, 24 or 32 bytes) of the CBC commands
//   streaming_hmac.key   HMAC-SHA256 key
//   streaming_wrap.key   AES key (16, 24 or 32 bytes) of the key-wrap commands
//   pairing_secret.key   secret behind pairing codes and MMK values
// A missing file makes the commands that need it fail with
// TEEC_ERROR_ITEM_NOT_FOUND. The signing application takes its RSA key from
// the key blob each command carries (MakeDeviceKeyBlob). A blob for a device
// key in PEM form can also be made from the shell: the text TEEKEY01, then
// the output of
//   openssl pkcs8 -topk8 -nocrypt -outform DER -in device_key.pem

#ifndef PLATFORM_TEE_TEE_STANDIN_CONTROL_H_
#define PLATFORM_TEE_TEE_STANDIN_CONTROL_H_

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/tee/tee_client_api.h"
#include "tee/common/pairing_ta.h"
#include "tee/common/signing_ta.h"
#include "tee/common/streaming_ta.h"

namespace tee_standin {

inline constexpr char kSettingsDirVariable[] = "TEE_STANDIN_DIR";

inline constexpr TEEC_UUID kSigningAppUuid = signing_ta::kUuid;
inline constexpr TEEC_UUID kPairingAppUuid = pairing_ta::kUuid;
inline constexpr TEEC_UUID kStreamingAppUuid = streaming_ta::kUuid;

enum class Call {
  kInitializeContext,
  kFinalizeContext,
  kOpenSession,
  kCloseSession,
  kInvokeCommand,
};

// One call as the stand-in saw it. Buffer contents are not kept (they may be
// secrets); only the offered sizes and the value parameters.
struct CallRecord {
  Call call;
  TEEC_Result result = TEEC_SUCCESS;
  uint32_t origin = 0;
  uint64_t session = 0;  // Session id for session calls, 0 otherwise.
  uint32_t command = 0;
  uint32_t param_types = 0;
  TEEC_Value values[4] = {};     // Value parameters as passed in.
  size_t offered_sizes[4] = {};  // Memory reference sizes as passed in.
};

struct Counters {
  int open_contexts = 0;
  int open_sessions = 0;
  int calls_in_flight = 0;      // TEEC_InvokeCommand calls running now.
  int max_calls_in_flight = 0;  // Highest overlap since Reset().
};

// Forgets scripts, the call log, the latency and the overlap peak. Open
// contexts and sessions stay open and counted.
void Reset();

// The next call of |call| (for kInvokeCommand: with |command|, or any
// command when unset) fails with |result| and |origin| without reaching the
// trusted application. Scripts are used in the order they were added.
void FailNextCall(Call call, TEEC_Result result, uint32_t origin,
                  std::optional<uint32_t> command = std::nullopt);

// After the next run of |command|, parameter |param_index| reports |length|
// (value `a` of a value output, the size of a memory reference) instead of
// what the application reported.
void OverrideNextReportedLength(uint32_t command, int param_index,
                                uint32_t length);

// Every TEEC_InvokeCommand takes at least this long.
void SetLatency(std::chrono::microseconds latency);

// The calls since Reset(), oldest first: the latest kCallLogSize of them,
// so that the stand-in of a program that runs for long does not grow.
inline constexpr size_t kCallLogSize = 256;
std::vector<CallRecord> CallLog();
Counters GetCounters();

// A device key blob the signing application opens: the stand-in's own
// format around an RSA private key in PKCS #8 DER form.
std::vector<uint8_t> MakeDeviceKeyBlob(std::span<const uint8_t> pkcs8_der);

}  // namespace tee_standin

#endif  // PLATFORM_TEE_TEE_STANDIN_CONTROL_H_
