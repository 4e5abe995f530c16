// SimpleWatcher: runs a callback on its sequence when a watched data-pipe
// end gets one of the signals asked for. Arming is manual: after Watch(),
// and after every notification, nothing is reported until Arm() or
// ArmOrNotify() is called again.
//
//   watcher_.Watch(consumer_, MOJO_HANDLE_SIGNAL_READABLE |
//                                 MOJO_HANDLE_SIGNAL_PEER_CLOSED,
//                  base::BindRepeating(&Reader::OnReady, weak_this));
//   watcher_.ArmOrNotify();
//
// The callback gets MOJO_RESULT_OK when a signal is there,
// MOJO_RESULT_FAILED_PRECONDITION when none of them can come any more (the
// peer is gone and nothing is left to read), and MOJO_RESULT_CANCELLED when
// the handle was closed or sent away (watching then stops). Cancel() and
// destruction stop everything, also notifications already posted.
//
// On a thread with an I/O pump the watcher reads the handle's pipe itself
// while it watches, so that data arrives without a hop through the I/O
// thread. The handle must then be closed or sent away on this thread.
#ifndef MOJO_PUBLIC_CPP_SYSTEM_SIMPLE_WATCHER_H_
#define MOJO_PUBLIC_CPP_SYSTEM_SIMPLE_WATCHER_H_

#include <cstdint>
#include <memory>

#include "base/functional/callback.h"
#include "base/message_loop/message_pump_libevent.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/sequence_checker.h"
#include "base/task/sequenced_task_runner.h"
#include "mojo/public/cpp/system/data_pipe.h"
#include "mojo/public/cpp/system/handle_signals.h"

namespace mojo {

namespace core {
class Endpoint;
struct WatchTrigger;
}  // namespace core

class SimpleWatcher : public base::MessagePumpForIO::FdWatcher {
 public:
  using ReadyCallback = base::RepeatingCallback<void(
      MojoResult result, const HandleSignalsState& state)>;

  explicit SimpleWatcher(base::scoped_refptr<base::SequencedTaskRunner> runner =
                             base::SequencedTaskRunner::GetCurrentDefault());
  SimpleWatcher(const SimpleWatcher&) = delete;
  SimpleWatcher& operator=(const SimpleWatcher&) = delete;
  ~SimpleWatcher() override;

  // Starts watching (unarmed). INVALID_ARGUMENT for an invalid handle or
  // while already watching.
  MojoResult Watch(const ScopedDataPipeConsumerHandle& handle,
                   MojoHandleSignals signals,
                   ReadyCallback callback);
  MojoResult Watch(const ScopedDataPipeProducerHandle& handle,
                   MojoHandleSignals signals,
                   ReadyCallback callback);
  void Cancel();
  bool IsWatching() const { return watchable_ != nullptr; }

  // OK when armed. FAILED_PRECONDITION when the callback would run at once:
  // |*ready_result| and |*ready_state| then say why. INVALID_ARGUMENT when
  // not watching.
  MojoResult Arm(MojoResult* ready_result = nullptr,
                 HandleSignalsState* ready_state = nullptr);
  // Arms, or posts the notification that Arm() refused to wait for.
  void ArmOrNotify();

 private:
  MojoResult StartWatching(std::shared_ptr<core::Watchable> watchable,
                           MojoHandleSignals signals,
                           ReadyCallback callback);
  void OnReady(uint64_t watch_id, MojoResult result, HandleSignalsState state);
  void StartReading();
  void StopReading();

  // FdWatcher:
  void OnFileCanReadWithoutBlocking(int fd) override;
  void OnFileCanWriteWithoutBlocking(int fd) override {}

  const base::scoped_refptr<base::SequencedTaskRunner> runner_;
  std::shared_ptr<core::Watchable> watchable_;
  std::shared_ptr<core::WatchTrigger> trigger_;
  ReadyCallback callback_;
  // While this thread reads the pipe.
  std::shared_ptr<core::Endpoint> pipe_;
  std::unique_ptr<base::MessagePumpForIO::FdWatchController> read_watch_;
  uint64_t watch_id_ = 0;  // Notifications of earlier watches are dropped.
  SEQUENCE_CHECKER(sequence_checker_);
  base::WeakPtrFactory<SimpleWatcher> weak_factory_{this};
};

}  // namespace mojo

#endif  // MOJO_PUBLIC_CPP_SYSTEM_SIMPLE_WATCHER_H_
