// The map from mojom interface name to binder through which a service
// offers its interfaces. A bind request for a name the bundle does not hold
// is refused with a warning and its pipe is closed.
#ifndef EXTERNAL_MOJO_PUBLIC_CPP_INTERFACE_BUNDLE_H_
#define EXTERNAL_MOJO_PUBLIC_CPP_INTERFACE_BUNDLE_H_

#include <memory>
#include <string>
#include <utility>

#include "base/containers/flat_map.h"
#include "base/functional/bind.h"
#include "base/functional/callback.h"
#include "base/location.h"
#include "base/logging.h"
#include "base/memory/scoped_refptr.h"
#include "base/memory/weak_ptr.h"
#include "base/task/sequenced_task_runner.h"
#include "external_mojo/public/mojom/remote_interfaces.mojom.h"
#include "mojo/public/cpp/bindings/pending_receiver.h"
#include "mojo/public/cpp/bindings/receiver_set.h"
#include "mojo/public/cpp/system/message_pipe.h"

namespace ondrel {

// One exposed interface: hands each incoming pipe to the interface's binder
// callback, on |task_runner| when one is given.
class InterfaceBinderBase {
 public:
  virtual ~InterfaceBinderBase() = default;
  virtual void BindPipe(mojo::ScopedMessagePipeHandle pipe) = 0;
  // Hands a pipe to BindPipe for as long as this binder exists.
  virtual base::RepeatingCallback<void(mojo::ScopedMessagePipeHandle)>
  GetPipeBinder() = 0;
};

template <typename Interface>
class InterfaceBinder : public InterfaceBinderBase {
 public:
  using BinderCallback =
      base::RepeatingCallback<void(mojo::PendingReceiver<Interface>)>;

  InterfaceBinder(BinderCallback binder,
                  base::scoped_refptr<base::SequencedTaskRunner> task_runner)
      : binder_(std::move(binder)), task_runner_(std::move(task_runner)) {}

  void BindPipe(mojo::ScopedMessagePipeHandle pipe) override {
    mojo::PendingReceiver<Interface> receiver(std::move(pipe));
    if (!task_runner_ || task_runner_->RunsTasksInCurrentSequence()) {
      binder_.Run(std::move(receiver));
      return;
    }
    task_runner_->PostTask(
        FROM_HERE_WITH_EXPLICIT_FUNCTION("BindPipe"),
        base::BindOnce(&InterfaceBinder::RunBinder,
                       weak_factory_.GetWeakPtr(), std::move(receiver)));
  }

  base::RepeatingCallback<void(mojo::ScopedMessagePipeHandle)> GetPipeBinder()
      override {
    return base::BindRepeating(&InterfaceBinder::BindPipe,
                               weak_factory_.GetWeakPtr());
  }

 private:
  void RunBinder(mojo::PendingReceiver<Interface> receiver) {
    binder_.Run(std::move(receiver));
  }

  BinderCallback binder_;
  base::scoped_refptr<base::SequencedTaskRunner> task_runner_;
  base::WeakPtrFactory<InterfaceBinder> weak_factory_{this};
};

class InterfaceBundle : public ondrel::mojom::RemoteInterfaces {
 public:
  InterfaceBundle();
  InterfaceBundle(const InterfaceBundle&) = delete;
  InterfaceBundle& operator=(const InterfaceBundle&) = delete;
  ~InterfaceBundle() override;

  // False, with an ERROR, when the interface was already added; the first
  // binder stays.
  template <typename Interface>
  bool AddInterface(
      base::RepeatingCallback<void(mojo::PendingReceiver<Interface>)> binder,
      base::scoped_refptr<base::SequencedTaskRunner> task_runner = nullptr) {
    const std::string name = Interface::Name_;
    if (binders_.contains(name)) {
      LOG(ERROR) << "Local interface '" << name << "' has already "
                 << "been added to this bundle.";
      return false;
    }
    binders_.emplace(name, std::make_unique<InterfaceBinder<Interface>>(
                               std::move(binder), std::move(task_runner)));
    return true;
  }

  template <typename Interface>
  void RemoveInterface() {
    binders_.erase(std::string(Interface::Name_));
  }

  // ondrel::mojom::RemoteInterfaces:
  void BindInterface(const std::string& interface_name,
                     mojo::ScopedMessagePipeHandle interface_pipe) override;
  void AddReceiver(
      mojo::PendingReceiver<ondrel::mojom::RemoteInterfaces> receiver) override;

 private:
  base::flat_map<std::string, std::unique_ptr<InterfaceBinderBase>> binders_;
  mojo::ReceiverSet<ondrel::mojom::RemoteInterfaces> receivers_;
};

}  // namespace ondrel

#endif  // EXTERNAL_MOJO_PUBLIC_CPP_INTERFACE_BUNDLE_H_
