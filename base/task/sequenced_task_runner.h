// SequencedTaskRunner: tasks posted to it run one at a time, never
// overlapping, immediate ones in posting order; delayed ones by due time
// and then posting order.
//
// GetCurrentDefault() is the runner of the sequence the caller runs on; it
// returns the same object for every call on that sequence, so runners can be
// compared by identity.

#ifndef BASE_TASK_SEQUENCED_TASK_RUNNER_H_
#define BASE_TASK_SEQUENCED_TASK_RUNNER_H_

#include <memory>

#include "base/task/task_runner.h"

namespace base {

class SequencedTaskRunner : public TaskRunner {
 public:
  virtual bool RunsTasksInCurrentSequence() const = 0;

  // Deletes |object| on this sequence. If the post fails the object is
  // deleted on the caller's thread at once.
  template <typename T>
  bool DeleteSoon(const Location& from_here, std::unique_ptr<T> object) {
    return PostTask(from_here,
                    BindOnce([](std::unique_ptr<T>) {}, std::move(object)));
  }
  template <typename T>
  bool DeleteSoon(const Location& from_here, const T* object) {
    return DeleteSoon(from_here, std::unique_ptr<T>(const_cast<T*>(object)));
  }

  // Fatal when the caller has no default runner.
  static const scoped_refptr<SequencedTaskRunner>& GetCurrentDefault();
  static bool HasCurrentDefault();

  // Sets the default runner of the current thread while alive.
  class CurrentDefaultHandle {
   public:
    explicit CurrentDefaultHandle(scoped_refptr<SequencedTaskRunner> runner);
    CurrentDefaultHandle(const CurrentDefaultHandle&) = delete;
    CurrentDefaultHandle& operator=(const CurrentDefaultHandle&) = delete;
    ~CurrentDefaultHandle();

   private:
    friend class SequencedTaskRunner;
    scoped_refptr<SequencedTaskRunner> runner_;
    CurrentDefaultHandle* previous_;
  };

 protected:
  ~SequencedTaskRunner() override = default;
};

}  // namespace base

#endif  // BASE_TASK_SEQUENCED_TASK_RUNNER_H_
