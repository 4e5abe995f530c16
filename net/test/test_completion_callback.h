// Waits for the completion of a network operation in tests: the callback
// records the result and WaitForResult runs the thread's task executor
// until it has arrived.

#ifndef NET_TEST_TEST_COMPLETION_CALLBACK_H_
#define NET_TEST_TEST_COMPLETION_CALLBACK_H_

#include <memory>
#include <optional>

#include "base/run_loop.h"
#include "net/base/completion_once_callback.h"

namespace net {

class TestCompletionCallback {
 public:
  TestCompletionCallback();
  ~TestCompletionCallback();

  CompletionOnceCallback callback();
  // Runs the task executor until the callback has run; returns its result.
  int WaitForResult();
  // |result| itself unless it is ERR_IO_PENDING, else WaitForResult().
  int GetResult(int result);
  bool have_result() const { return result_.has_value(); }

 private:
  void SetResult(int result);

  std::optional<int> result_;
  std::unique_ptr<base::RunLoop> run_loop_;
};

}  // namespace net

#endif  // NET_TEST_TEST_COMPLETION_CALLBACK_H_
