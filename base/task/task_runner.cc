/*
 * Lets a task send a reply home, and records which runner is current on each thread. A relay
 * object carries task and reply to the destination, runs the task there, then posts itself back to
 * the runner that was current at the call. The thread-local pointers name the innermost live
 * handle of each kind, and each handle remembers the one it replaced, so handles must be destroyed
 * in reverse order of creation.
 */
#include "base/task/task_runner.h"

#include "base/check.h"
#include "base/task/sequenced_task_runner.h"
#include "base/task/single_thread_task_runner.h"

namespace base {

namespace {

thread_local SequencedTaskRunner::CurrentDefaultHandle* t_sequenced = nullptr;
thread_local SingleThreadTaskRunner::CurrentDefaultHandle* t_single = nullptr;

// Carries the reply of PostTaskAndReply. If the task is destroyed without
// running, the reply is sent home to be destroyed there.
class PostTaskAndReplyRelay {
 public:
  PostTaskAndReplyRelay(OnceClosure task, OnceClosure reply,
                        scoped_refptr<SequencedTaskRunner> reply_runner)
      : task_(std::move(task)),
        reply_(std::move(reply)),
        reply_runner_(std::move(reply_runner)) {}
  PostTaskAndReplyRelay(PostTaskAndReplyRelay&&) = default;
  // Moving a relay empties its pointers, so only the relay that ends up holding the reply acts
  // here. On the reply's own sequence the member is simply destroyed in place.
  ~PostTaskAndReplyRelay() {
    if (reply_ && reply_runner_ && !reply_runner_->RunsTasksInCurrentSequence())
      reply_runner_->PostTask(FROM_HERE,
                              BindOnce([](OnceClosure) {}, std::move(reply_)));
  }

  static void RunTaskAndPostReply(PostTaskAndReplyRelay relay) {
    std::move(relay.task_).Run();
    // Keeps its own reference, since moving the relay into the closure empties
    // relay.reply_runner_.
    scoped_refptr<SequencedTaskRunner> runner = relay.reply_runner_;
    runner->PostTask(FROM_HERE, BindOnce(&RunReply, std::move(relay)));
  }

 private:
  static void RunReply(PostTaskAndReplyRelay relay) {
    std::move(relay.reply_).Run();
  }

  OnceClosure task_;
  OnceClosure reply_;
  scoped_refptr<SequencedTaskRunner> reply_runner_;
};

}  // namespace

bool TaskRunner::PostTaskAndReply(const Location& from_here, OnceClosure task,
                                  OnceClosure reply) {
  CHECK(task) << "PostTaskAndReply needs a task";
  CHECK(reply) << "PostTaskAndReply needs a reply";
  return PostTask(from_here,
                  BindOnce(&PostTaskAndReplyRelay::RunTaskAndPostReply,
                           PostTaskAndReplyRelay(
                               std::move(task), std::move(reply),
                               SequencedTaskRunner::GetCurrentDefault())));
}

const scoped_refptr<SequencedTaskRunner>&
SequencedTaskRunner::GetCurrentDefault() {
  CHECK(t_sequenced) << "no SequencedTaskRunner on this thread; create a "
                        "task executor or post from a sequence";
  // The reference points into the live handle; copy it to keep the runner for longer than the
  // handle.
  return t_sequenced->runner_;
}

bool SequencedTaskRunner::HasCurrentDefault() { return t_sequenced != nullptr; }

// With handles A then B, B's previous_ is A, so destroying B makes A current again.
SequencedTaskRunner::CurrentDefaultHandle::CurrentDefaultHandle(
    scoped_refptr<SequencedTaskRunner> runner)
    : runner_(std::move(runner)), previous_(t_sequenced) {
  t_sequenced = this;
}

SequencedTaskRunner::CurrentDefaultHandle::~CurrentDefaultHandle() {
  CHECK_EQ(t_sequenced, this);
  t_sequenced = previous_;
}

const scoped_refptr<SingleThreadTaskRunner>&
SingleThreadTaskRunner::GetCurrentDefault() {
  CHECK(t_single) << "no SingleThreadTaskRunner on this thread; create a "
                     "task executor";
  return t_single->runner_;
}

bool SingleThreadTaskRunner::HasCurrentDefault() { return t_single != nullptr; }

SingleThreadTaskRunner::CurrentDefaultHandle::CurrentDefaultHandle(
    scoped_refptr<SingleThreadTaskRunner> runner)
    : runner_(std::move(runner)), previous_(t_single) {
  t_single = this;
  // Makes the same runner the sequenced default too, so PostTaskAndReply works on this thread.
  sequenced_.emplace(runner_);
}

SingleThreadTaskRunner::CurrentDefaultHandle::~CurrentDefaultHandle() {
  CHECK_EQ(t_single, this);
  // Explicit, to undo the sequenced default before t_single; left to member destruction, it would
  // come after.
  sequenced_.reset();
  t_single = previous_;
}

}  // namespace base
