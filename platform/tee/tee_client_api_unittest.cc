#include "platform/tee/tee_client_api.h"

#include <cstring>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/tee/tee_standin_control.h"
#include "platform/tee/test/standin_settings_dir.h"

namespace tee_standin {
namespace {

constexpr uint32_t kGetEsn = 21;
// Packs to 0x0006: type 6 in the lowest nibble for parameter 0, and TEEC_NONE in the nibbles of
// the other three.
constexpr uint32_t kEsnTypes =
    TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_OUTPUT, TEEC_NONE, TEEC_NONE, TEEC_NONE);

// As a member, dir_ is constructed before SetUp and destroyed after TearDown, so the settings
// variable is set for the whole test body.
class TeeClientApiTest : public testing::Test {
 protected:
  void SetUp() override { Reset(); }

  // A test body that leaves through a failed ASSERT skips its Close, so these counts can then fail
  // as a consequence.
  void TearDown() override {
    Counters counters = GetCounters();
    EXPECT_EQ(counters.open_contexts, 0);
    EXPECT_EQ(counters.open_sessions, 0);
  }

  // Opens a streaming session; the test closes it.
  void Open() {
    // A failed ASSERT here returns from Open only; the calling test runs on.
    ASSERT_EQ(TEEC_InitializeContext(nullptr, &context_), TEEC_SUCCESS);
    uint32_t origin = 0;
    ASSERT_EQ(TEEC_OpenSession(&context_, &session_, &kStreamingAppUuid,
                               TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin),
              TEEC_SUCCESS);
  }

  // The session goes before the context it was opened on; the call log test relies on this order.
  void Close() {
    TEEC_CloseSession(&session_);
    TEEC_FinalizeContext(&context_);
  }

  // |size| goes in as the offered capacity and comes back as whatever the call left in the
  // parameter, on failure too. Callers that reuse the variable must set it again before the next
  // call.
  TEEC_Result GetEsn(char* buffer, size_t* size, uint32_t* origin,
                     uint32_t types = kEsnTypes) {
    TEEC_Operation operation = {};
    operation.paramTypes = types;
    operation.params[0].tmpref.buffer = buffer;
    operation.params[0].tmpref.size = *size;
    TEEC_Result result =
        TEEC_InvokeCommand(&session_, kGetEsn, &operation, origin);
    *size = operation.params[0].tmpref.size;
    return result;
  }

  // Six characters, so the output with its NUL takes 7 bytes, the number the size checks expect.
  StandinSettingsDir dir_{"ESN-42"};
  TEEC_Context context_ = {};
  TEEC_Session session_ = {};
};

TEST_F(TeeClientApiTest, ZeroedStructuresAreTolerated) {
  // The fixture's handles are still zero here. Finalizing and closing them must be harmless, while
  // opening a session or invoking a command must report BAD_STATE from the API layer.
  TEEC_FinalizeContext(&context_);
  TEEC_CloseSession(&session_);
  TEEC_FinalizeContext(nullptr);
  TEEC_CloseSession(nullptr);

  uint32_t origin = 0;
  EXPECT_EQ(TEEC_OpenSession(&context_, &session_, &kSigningAppUuid,
                             TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin),
            TEEC_ERROR_BAD_STATE);
  EXPECT_EQ(origin, TEEC_ORIGIN_API);
  EXPECT_EQ(TEEC_InvokeCommand(&session_, 0, nullptr, &origin),
            TEEC_ERROR_BAD_STATE);
  EXPECT_EQ(origin, TEEC_ORIGIN_API);
}

TEST_F(TeeClientApiTest, UnknownApplicationIsRefusedByTheTee) {
  ASSERT_EQ(TEEC_InitializeContext(nullptr, &context_), TEEC_SUCCESS);
  TEEC_UUID unknown = kSigningAppUuid;
  // Changes one bit in the last byte, so a UUID comparison that ignored the trailing bytes would
  // wrongly find the signing application.
  unknown.clockSeqAndNode[7] ^= 1;
  uint32_t origin = 0;
  EXPECT_EQ(TEEC_OpenSession(&context_, &session_, &unknown, TEEC_LOGIN_PUBLIC,
                             nullptr, nullptr, &origin),
            TEEC_ERROR_ITEM_NOT_FOUND);
  EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
  // A refused open adds no session to the count, so only the context is left to release.
  EXPECT_EQ(GetCounters().open_sessions, 0);
  TEEC_FinalizeContext(&context_);
}

TEST_F(TeeClientApiTest, OutputIsWrittenUpToItsSize) {
  Open();
  struct Case {
    size_t offered;
    TEEC_Result result;
    size_t reported;
  } cases[] = {
      {64, TEEC_SUCCESS, 7},  // "ESN-42" and its NUL.
      {7, TEEC_SUCCESS, 7},
      {6, TEEC_ERROR_SHORT_BUFFER, 7},  // The needed size comes back.
      {0, TEEC_ERROR_SHORT_BUFFER, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offered);
    // The extra byte is a guard behind the offered space; it also keeps buffer[0] valid when the
    // offer is 0.
    std::vector<char> buffer(c.offered + 1, 'x');
    size_t size = c.offered;
    uint32_t origin = 0;
    EXPECT_EQ(GetEsn(buffer.data(), &size, &origin), c.result);
    // The application itself judges the size, so the origin is the same for success and for a
    // short buffer.
    EXPECT_EQ(origin, TEEC_ORIGIN_TRUSTED_APP);
    EXPECT_EQ(size, c.reported);
    if (c.result == TEEC_SUCCESS) {
      EXPECT_STREQ(buffer.data(), "ESN-42");
    } else {
      // A short buffer receives nothing, not even the part that would fit.
      EXPECT_EQ(buffer[0], 'x');
    }
    EXPECT_EQ(buffer[c.offered], 'x');  // Nothing beyond the offer.
  }
  Close();
}

TEST_F(TeeClientApiTest, ApplicationChecksParameterTypes) {
  Open();
  char buffer[16];
  size_t size = sizeof(buffer);
  uint32_t origin = 0;
  // The 16 bytes offered are enough for the ESN, so the refusal can only come from the type: INOUT
  // is 7 where the command expects OUTPUT, 6.
  EXPECT_EQ(GetEsn(buffer, &size, &origin,
                   TEEC_PARAM_TYPES(TEEC_MEMREF_TEMP_INOUT, TEEC_NONE,
                                    TEEC_NONE, TEEC_NONE)),
            TEEC_ERROR_BAD_PARAMETERS);
  EXPECT_EQ(origin, TEEC_ORIGIN_TRUSTED_APP);
  Close();
}

TEST_F(TeeClientApiTest, MissingSettingIsItemNotFound) {
  // Removed before the session opens, so the test holds whenever the application reads the file.
  // Opening still succeeds; the command is what fails.
  dir_.Remove("streaming_esn");
  Open();
  char buffer[16];
  size_t size = sizeof(buffer);
  uint32_t origin = 0;
  EXPECT_EQ(GetEsn(buffer, &size, &origin), TEEC_ERROR_ITEM_NOT_FOUND);
  Close();
}

TEST_F(TeeClientApiTest, ScriptedFailuresAreUsedOnceEach) {
  FailNextCall(Call::kInitializeContext, TEEC_ERROR_COMMUNICATION,
               TEEC_ORIGIN_COMMS);
  EXPECT_EQ(TEEC_InitializeContext(nullptr, &context_),
            TEEC_ERROR_COMMUNICATION);
  EXPECT_EQ(GetCounters().open_contexts, 0);

  // Scripted ahead of the initialization, which must succeed without using up a failure meant for
  // opening a session.
  FailNextCall(Call::kOpenSession, TEEC_ERROR_BUSY, TEEC_ORIGIN_TEE);
  ASSERT_EQ(TEEC_InitializeContext(nullptr, &context_), TEEC_SUCCESS);
  uint32_t origin = 0;
  EXPECT_EQ(TEEC_OpenSession(&context_, &session_, &kStreamingAppUuid,
                             TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin),
            TEEC_ERROR_BUSY);
  EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
  // The same call again, now with its script spent. No close is needed in between, as the failed
  // open left no session.
  ASSERT_EQ(TEEC_OpenSession(&context_, &session_, &kStreamingAppUuid,
                             TEEC_LOGIN_PUBLIC, nullptr, nullptr, &origin),
            TEEC_SUCCESS);

  // A failure scripted for another command waits for that command.
  FailNextCall(Call::kInvokeCommand, TEEC_ERROR_TARGET_DEAD, TEEC_ORIGIN_TEE,
               99);
  // Added second but used first, because the older script waits for command 99.
  FailNextCall(Call::kInvokeCommand, TEEC_ERROR_GENERIC,
               TEEC_ORIGIN_TRUSTED_APP, kGetEsn);
  char buffer[16];
  size_t size = sizeof(buffer);
  EXPECT_EQ(GetEsn(buffer, &size, &origin), TEEC_ERROR_GENERIC);
  size = sizeof(buffer);
  EXPECT_EQ(GetEsn(buffer, &size, &origin), TEEC_SUCCESS);
  // The null operation does no harm here: the scripted failure answers before the application is
  // reached.
  EXPECT_EQ(TEEC_InvokeCommand(&session_, 99, nullptr, &origin),
            TEEC_ERROR_TARGET_DEAD);
  EXPECT_EQ(origin, TEEC_ORIGIN_TEE);
  Close();
}

TEST_F(TeeClientApiTest, ReportedLengthCanBeOverridden) {
  Open();
  // Only the reported size changes: the call succeeds and claims 300 bytes although 16 were
  // offered. The second call shows that the override is used once.
  OverrideNextReportedLength(kGetEsn, 0, 300);
  char buffer[16];
  size_t size = sizeof(buffer);
  uint32_t origin = 0;
  EXPECT_EQ(GetEsn(buffer, &size, &origin), TEEC_SUCCESS);
  EXPECT_EQ(size, 300u);
  size = sizeof(buffer);
  EXPECT_EQ(GetEsn(buffer, &size, &origin), TEEC_SUCCESS);
  EXPECT_EQ(size, 7u);
  Close();
}

TEST_F(TeeClientApiTest, CallLogRecordsCallsInOrder) {
  Open();
  char buffer[16];
  size_t size = sizeof(buffer);
  uint32_t origin = 0;
  GetEsn(buffer, &size, &origin);
  uint64_t session = session_.imp;
  Close();

  std::vector<CallRecord> log = CallLog();
  // Open accounts for two records, GetEsn for one and Close for two.
  ASSERT_EQ(log.size(), 5u);
  EXPECT_EQ(log[0].call, Call::kInitializeContext);
  EXPECT_EQ(log[1].call, Call::kOpenSession);
  EXPECT_EQ(log[2].call, Call::kInvokeCommand);
  EXPECT_EQ(log[2].command, kGetEsn);
  EXPECT_EQ(log[2].session, session);
  EXPECT_EQ(log[2].param_types, kEsnTypes);
  EXPECT_EQ(log[2].offered_sizes[0], sizeof(buffer));
  EXPECT_EQ(log[3].call, Call::kCloseSession);
  EXPECT_EQ(log[4].call, Call::kFinalizeContext);
  EXPECT_EQ(GetCounters().max_calls_in_flight, 1);
}

// A program that runs for weeks calls the TEE again and again: its
// stand-in keeps only the latest calls.
TEST_F(TeeClientApiTest, CallLogKeepsOnlyTheLatestCalls) {
  Open();
  char buffer[16];
  uint32_t origin = 0;
  for (size_t i = 0; i < kCallLogSize; ++i) {
    // The offer cycles from 16 down to 9, which marks the records apart while leaving room for the
    // 7 bytes of output.
    size_t size = sizeof(buffer) - i % 8;
    GetEsn(buffer, &size, &origin);
  }
  Close();
  const std::vector<CallRecord> log = CallLog();
  // With kCallLogSize at 256, the test makes 2 + 256 + 2 = 260 calls, four more than the log
  // holds.
  ASSERT_EQ(log.size(), kCallLogSize);
  // The context and session opening and the first two commands went.
  EXPECT_EQ(log.front().call, Call::kInvokeCommand);
  // The oldest record left is that of i = 2, which offered 16 - 2 = 14 bytes.
  EXPECT_EQ(log.front().offered_sizes[0], sizeof(buffer) - 2);
  EXPECT_EQ(log[log.size() - 2].call, Call::kCloseSession);
  EXPECT_EQ(log.back().call, Call::kFinalizeContext);
}

}  // namespace
}  // namespace tee_standin
