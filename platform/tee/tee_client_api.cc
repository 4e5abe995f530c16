// The TEE client calls of the stand-in: contexts and sessions are ids in
// StandinState; sessions run a simulated trusted application.

#include "platform/tee/tee_client_api.h"

#include <thread>

#include "platform/tee/settings.h"
#include "platform/tee/standin_state.h"

namespace tee_standin {
namespace {

// Callers may pass null when they do not want the origin.
void SetOrigin(uint32_t* origin, uint32_t value) {
  if (origin) *origin = value;
}

bool IsTempMemref(uint32_t type) {
  return type == TEEC_MEMREF_TEMP_INPUT || type == TEEC_MEMREF_TEMP_OUTPUT ||
         type == TEEC_MEMREF_TEMP_INOUT;
}

bool IsValue(uint32_t type) {
  return type == TEEC_VALUE_INPUT || type == TEEC_VALUE_OUTPUT ||
         type == TEEC_VALUE_INOUT;
}

// Parameters the client library itself refuses: an unknown type, registered
// memory (never shared here), or an input reference without a buffer.
bool ParamsWellFormed(uint32_t types, const TEEC_Parameter* params) {
  // The four types are packed into one integer, and each decides which member of its parameter may
  // be read.
  for (int i = 0; i < 4; ++i) {
    uint32_t type = TEEC_PARAM_TYPE_GET(types, i);
    if (type == TEEC_NONE || IsValue(type)) continue;
    if (!IsTempMemref(type)) return false;
    // A null input with size 0 is accepted as empty. Null outputs pass whatever their size,
    // because WriteOutput answers them with the size needed; in-out references are held to the
    // input rule.
    if (type != TEEC_MEMREF_TEMP_OUTPUT && !params[i].tmpref.buffer &&
        params[i].tmpref.size != 0) {
      return false;
    }
  }
  return true;
}

// Falsifies the length the caller sees after a command: value `a` for a value parameter, the size
// for a memory reference. An index outside 0 to 3 or an unused parameter leaves everything
// unchanged.
void ApplyLengthOverride(const LengthOverride& length_override, uint32_t types,
                         TEEC_Parameter* params) {
  int index = length_override.param_index;
  if (index < 0 || index > 3) return;
  uint32_t type = TEEC_PARAM_TYPE_GET(types, index);
  if (IsValue(type)) {
    params[index].value.a = length_override.length;
  } else if (IsTempMemref(type)) {
    params[index].tmpref.size = length_override.length;
  }
}

// Must run before the command does, because the application overwrites sizes and values in place.
// The record thus shows what the caller offered.
CallRecord DescribeCall(Call call, uint64_t session, uint32_t command,
                        uint32_t types, const TEEC_Parameter* params) {
  CallRecord record{call};
  record.session = session;
  record.command = command;
  record.param_types = types;
  for (int i = 0; params && i < 4; ++i) {
    uint32_t type = TEEC_PARAM_TYPE_GET(types, i);
    if (IsValue(type)) record.values[i] = params[i].value;
    if (IsTempMemref(type)) record.offered_sizes[i] = params[i].tmpref.size;
  }
  return record;
}

// The calls that return a result leave through here, so each logs exactly one record and the
// logged result and origin match what the caller receives. The two void calls record themselves.
TEEC_Result Finish(CallRecord record, TEEC_Result result, uint32_t origin,
                   uint32_t* origin_out) {
  record.result = result;
  record.origin = origin;
  StandinState::Get().Record(record);
  SetOrigin(origin_out, origin);
  return result;
}

}  // namespace
}  // namespace tee_standin

using tee_standin::Call;
using tee_standin::CallRecord;
using tee_standin::StandinState;

extern "C" TEEC_Result TEEC_InitializeContext(const char* name,
                                              TEEC_Context* context) {
  CallRecord record{Call::kInitializeContext};
  StandinState& state = StandinState::Get();
  if (!context) {
    return tee_standin::Finish(record, TEEC_ERROR_BAD_PARAMETERS,
                               TEEC_ORIGIN_API, nullptr);
  }
  // Cleared before the remaining checks, so a failed call leaves a context that TEEC_OpenSession
  // refuses.
  context->imp = 0;
  // Only the default TEE exists here.
  if (name) {
    return tee_standin::Finish(record, TEEC_ERROR_ITEM_NOT_FOUND,
                               TEEC_ORIGIN_API, nullptr);
  }
  // Comes after the argument checks, so a call refused for its arguments does not use up a
  // scripted failure.
  if (auto failure = state.TakeFailure(Call::kInitializeContext, {})) {
    return tee_standin::Finish(record, failure->result, failure->origin,
                               nullptr);
  }
  context->imp = state.AddContext();
  return tee_standin::Finish(record, TEEC_SUCCESS, TEEC_ORIGIN_API, nullptr);
}

extern "C" void TEEC_FinalizeContext(TEEC_Context* context) {
  CallRecord record{Call::kFinalizeContext};
  // Zeroing the id makes a second finalize harmless to the state, though it is still logged.
  // Sessions opened under the context are not closed here; each needs its own TEEC_CloseSession.
  if (context && context->imp != 0) {
    StandinState::Get().RemoveContext(context->imp);
    context->imp = 0;
  }
  StandinState::Get().Record(record);
}

extern "C" TEEC_Result TEEC_OpenSession(
    TEEC_Context* context, TEEC_Session* session, const TEEC_UUID* destination,
    uint32_t connectionMethod, const void* connectionData,
    TEEC_Operation* operation, uint32_t* returnOrigin) {
  CallRecord record{Call::kOpenSession};
  StandinState& state = StandinState::Get();
  if (!context || !session || !destination) {
    return tee_standin::Finish(record, TEEC_ERROR_BAD_PARAMETERS,
                               TEEC_ORIGIN_API, returnOrigin);
  }
  session->imp = 0;
  if (operation) operation->started = 1;
  // The lookup also catches a copy of a context that was finalized through another TEEC_Context,
  // whose id is still nonzero.
  if (context->imp == 0 || !state.HasContext(context->imp)) {
    return tee_standin::Finish(record, TEEC_ERROR_BAD_STATE, TEEC_ORIGIN_API,
                               returnOrigin);
  }
  if (connectionMethod != TEEC_LOGIN_PUBLIC) {
    return tee_standin::Finish(record, TEEC_ERROR_NOT_SUPPORTED,
                               TEEC_ORIGIN_API, returnOrigin);
  }
  if (auto failure = state.TakeFailure(Call::kOpenSession, {})) {
    return tee_standin::Finish(record, failure->result, failure->origin,
                               returnOrigin);
  }
  // The environment is read again at each open, so changing the directory affects new sessions but
  // not those already open.
  auto app = tee_standin::CreateTrustedApp(
      *destination, tee_standin::Settings::FromEnvironment());
  if (!app) {
    return tee_standin::Finish(record, TEEC_ERROR_ITEM_NOT_FOUND,
                               TEEC_ORIGIN_TEE, returnOrigin);
  }
  // The application is handed over to the state; the caller holds only the id.
  session->imp = state.AddSession(context->imp, std::move(app));
  record.session = session->imp;
  return tee_standin::Finish(record, TEEC_SUCCESS, TEEC_ORIGIN_TRUSTED_APP,
                             returnOrigin);
}

extern "C" void TEEC_CloseSession(TEEC_Session* session) {
  CallRecord record{Call::kCloseSession};
  // The id is copied into the record before it is zeroed, so the log still names the session.
  // Closing it again changes nothing but the log.
  if (session && session->imp != 0) {
    record.session = session->imp;
    StandinState::Get().RemoveSession(session->imp);
    session->imp = 0;
  }
  StandinState::Get().Record(record);
}

extern "C" TEEC_Result TEEC_InvokeCommand(TEEC_Session* session,
                                          uint32_t commandID,
                                          TEEC_Operation* operation,
                                          uint32_t* returnOrigin) {
  StandinState& state = StandinState::Get();
  // A call without an operation is treated as one with four unused parameters, so the code below
  // needs no null checks on params.
  uint32_t types = operation ? operation->paramTypes : 0;
  TEEC_Parameter none[4] = {};
  TEEC_Parameter* params = operation ? operation->params : none;
  CallRecord record = tee_standin::DescribeCall(Call::kInvokeCommand,
                                                session ? session->imp : 0,
                                                commandID, types, params);
  if (!session) {
    return tee_standin::Finish(record, TEEC_ERROR_BAD_PARAMETERS,
                               TEEC_ORIGIN_API, returnOrigin);
  }
  // This reference keeps the application alive until the function returns, even if another thread
  // closes the session meanwhile.
  std::shared_ptr<tee_standin::OpenSession> open =
      state.FindSession(session->imp);
  if (!open) {
    return tee_standin::Finish(record, TEEC_ERROR_BAD_STATE, TEEC_ORIGIN_API,
                               returnOrigin);
  }
  if (operation) operation->started = 1;

  // Counting starts before the simulated latency, so overlapping calls show up in the peak even
  // while they sleep. Calls refused above are not counted.
  state.BeginCall();
  auto latency = state.latency();
  if (latency.count() > 0) std::this_thread::sleep_for(latency);
  TEEC_Result result;
  uint32_t origin;
  // A scripted failure takes the place of the command: the application does not run, and a length
  // override queued for it waits for a later call.
  if (auto failure = state.TakeFailure(Call::kInvokeCommand, commandID)) {
    result = failure->result;
    origin = failure->origin;
  } else if (!tee_standin::ParamsWellFormed(types, params)) {
    result = TEEC_ERROR_BAD_PARAMETERS;
    origin = TEEC_ORIGIN_API;
  } else {
    // Only the application's work is serialised, per session. The sleep above stays outside the
    // lock, so two calls on one session can wait out their latency together.
    std::lock_guard lock(open->mutex);
    result = open->app->Invoke(commandID, types, params);
    origin = TEEC_ORIGIN_TRUSTED_APP;
    // Applied after the application has written its outputs, which would otherwise overwrite it,
    // and regardless of whether the command succeeded. The log does not show it, because the
    // record was filled in earlier.
    if (auto length_override = state.TakeLengthOverride(commandID)) {
      tee_standin::ApplyLengthOverride(*length_override, types, params);
    }
  }
  state.EndCall();
  return tee_standin::Finish(record, result, origin, returnOrigin);
}
