/*
 * Turns signals of a data-pipe end into callback runs on runner_. StartWatching registers a
 * trigger that posts OnReady, and Arm asks the handle to use it. When the runner's sequence is the
 * current one and has an I/O pump, StartReading also takes over reading the pipe, until
 * StopReading gives it back to the I/O thread. Posted notifications carry a watch id and a weak
 * pointer, so those that outlive their watch or the watcher do nothing.
 */
#include "mojo/public/cpp/system/simple_watcher.h"

#include <utility>

#include "base/functional/bind.h"
#include "base/location.h"
#include "base/task/current_thread.h"
#include "mojo/core/endpoint.h"
#include "mojo/core/watchable.h"

namespace mojo {

SimpleWatcher::SimpleWatcher(
    base::scoped_refptr<base::SequencedTaskRunner> runner)
    : runner_(std::move(runner)) {}

SimpleWatcher::~SimpleWatcher() {
  Cancel();
}

MojoResult SimpleWatcher::Watch(const ScopedDataPipeConsumerHandle& handle,
                                MojoHandleSignals signals,
                                ReadyCallback callback) {
  return StartWatching(handle.watchable(), signals, std::move(callback));
}

MojoResult SimpleWatcher::Watch(const ScopedDataPipeProducerHandle& handle,
                                MojoHandleSignals signals,
                                ReadyCallback callback) {
  return StartWatching(handle.watchable(), signals, std::move(callback));
}

MojoResult SimpleWatcher::StartWatching(
    std::shared_ptr<core::Watchable> watchable,
    MojoHandleSignals signals,
    ReadyCallback callback) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  if (!watchable || watchable_)
    return MOJO_RESULT_INVALID_ARGUMENT;
  watchable_ = std::move(watchable);
  callback_ = std::move(callback);
  trigger_ = std::make_shared<core::WatchTrigger>();
  trigger_->signals = signals;
  // Cancel() raises the id too: the first watch gets 1, Cancel() makes it 2, the next watch gets
  // 3, and a late task carrying 1 is dropped in OnReady().
  uint64_t id = ++watch_id_;
  // Runs on whichever thread changed the handle's state.
  trigger_->fire = [runner = runner_, weak = weak_factory_.GetWeakPtr(), id](
                       MojoResult result, const HandleSignalsState& state) {
    runner->PostTask(FROM_HERE, base::BindOnce(&SimpleWatcher::OnReady, weak,
                                               id, result, state));
  };
  // Reading here starts before the trigger makes the handle follow its
  // pipe, so the I/O thread never takes a message meant for this thread.
  if (base::CurrentIOThread::IsSet() && runner_->RunsTasksInCurrentSequence())
    StartReading();
  watchable_->AddTrigger(trigger_);
  return MOJO_RESULT_OK;
}

void SimpleWatcher::StartReading() {
  // Runs where the handle is closed or sent away: it should be here.
  auto stop = [](base::WeakPtr<SimpleWatcher> self) {
    // Unlike StopReading(), this does not hand reading back to the I/O thread, as the handle
    // itself is going away.
    if (self) {
      self->read_watch_.reset();
      self->pipe_.reset();
    }
  };
  pipe_ = watchable_->ReadOnCurrentThread(
      [runner = runner_, weak = weak_factory_.GetWeakPtr(), stop] {
        if (runner->RunsTasksInCurrentSequence())
          stop(weak);
        else
          runner->PostTask(FROM_HERE, base::BindOnce(stop, weak));
      });
  if (!pipe_)
    return;
  int fd = pipe_->fd();
  read_watch_ =
      std::make_unique<base::MessagePumpForIO::FdWatchController>(FROM_HERE);
  // If this thread cannot follow the descriptor, or nothing more will be read, reading goes back
  // to the I/O thread; the watch itself still works.
  if (fd < 0 || pipe_->read_finished() ||
      !base::CurrentIOThread::Get()->WatchFileDescriptor(
          fd, true, base::MessagePumpForIO::WATCH_READ, read_watch_.get(),
          this)) {
    StopReading();
    return;
  }
  // Whatever arrived before this thread took over.
  OnFileCanReadWithoutBlocking(fd);
}

void SimpleWatcher::StopReading() {
  if (!pipe_)
    return;
  read_watch_.reset();
  pipe_.reset();
  watchable_->ReadOnIOThread();
}

void SimpleWatcher::OnFileCanReadWithoutBlocking(int fd) {
  // The local reference keeps the endpoint alive should pipe_ be reset during OnReadable(), which
  // is also why pipe_ is tested again below.
  std::shared_ptr<core::Endpoint> pipe = pipe_;
  pipe->OnReadable();  // Delivers to the handle, which posts to us.
  if (pipe_ && pipe->read_finished())
    read_watch_.reset();
}

void SimpleWatcher::Cancel() {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  // Must come before watchable_ is reset, since StopReading() calls through it.
  StopReading();
  if (watchable_)
    watchable_->RemoveTrigger(trigger_.get());
  watchable_.reset();
  trigger_.reset();
  callback_.Reset();
  ++watch_id_;
}

MojoResult SimpleWatcher::Arm(MojoResult* ready_result,
                              HandleSignalsState* ready_state) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  if (!watchable_)
    return MOJO_RESULT_INVALID_ARGUMENT;
  return watchable_->Arm(trigger_.get(), ready_result, ready_state);
}

void SimpleWatcher::ArmOrNotify() {
  MojoResult ready_result;
  HandleSignalsState ready_state;
  // INVALID_ARGUMENT leaves here as well, so without a watch this does nothing.
  if (Arm(&ready_result, &ready_state) != MOJO_RESULT_FAILED_PRECONDITION)
    return;
  // Posted rather than run here, so a callback that arms again does not recurse into itself.
  runner_->PostTask(FROM_HERE,
                    base::BindOnce(&SimpleWatcher::OnReady,
                                   weak_factory_.GetWeakPtr(), watch_id_,
                                   ready_result, ready_state));
}

void SimpleWatcher::OnReady(uint64_t watch_id,
                            MojoResult result,
                            HandleSignalsState state) {
  DCHECK_CALLED_ON_VALID_SEQUENCE(sequence_checker_);
  if (watch_id != watch_id_ || !watchable_)
    return;
  // A copy, because Cancel() resets callback_, and the callback may itself cancel or destroy the
  // watcher.
  ReadyCallback callback = callback_;
  // Cancelling before the callback runs lets the callback start a new watch at once;
  // StartWatching() refuses while watchable_ is set.
  if (result == MOJO_RESULT_CANCELLED)
    Cancel();
  callback.Run(result, state);  // May destroy this watcher.
}

}  // namespace mojo
