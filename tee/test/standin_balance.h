// Test support: the check a TEE client test ends with, that the library
// under test closed every context and session it opened on the stand-in.

#ifndef TEE_TEST_STANDIN_BALANCE_H_
#define TEE_TEST_STANDIN_BALANCE_H_

namespace tee_test {

// Adds a test failure when a context or a session is still open.
void ExpectBalanced();

}  // namespace tee_test

#endif  // TEE_TEST_STANDIN_BALANCE_H_
