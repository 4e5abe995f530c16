/*
 * Carries one result at a time from the callback to the waiter, whichever comes first; the object
 * must outlive the callback, which holds a bare pointer to it.
 */
#include "net/test/test_completion_callback.h"

#include "base/functional/bind.h"
#include "net/base/net_errors.h"

namespace net {

TestCompletionCallback::TestCompletionCallback() = default;
TestCompletionCallback::~TestCompletionCallback() = default;

CompletionOnceCallback TestCompletionCallback::callback() {
  result_.reset();
  return base::BindOnce(&TestCompletionCallback::SetResult,
                        base::Unretained(this));
}

void TestCompletionCallback::SetResult(int result) {
  result_ = result;
  // Null when the result comes before the wait, which then returns without running a loop.
  if (run_loop_) run_loop_->Quit();
}

int TestCompletionCallback::WaitForResult() {
  if (!result_) {
    run_loop_ = std::make_unique<base::RunLoop>();
    run_loop_->Run();
    run_loop_.reset();
  }
  int result = *result_;
  result_.reset();
  return result;
}

int TestCompletionCallback::GetResult(int result) {
  if (result != ERR_IO_PENDING) return result;
  return WaitForResult();
}

}  // namespace net
