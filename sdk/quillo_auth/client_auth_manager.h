// What the daemon holds to sign with the device identity: turns the
// process-wide credentials into a ClientAuthSigner, signs on a thread of its
// own and remembers the first device certificate ever used.

#ifndef SDK_QUILLO_AUTH_CLIENT_AUTH_MANAGER_H_
#define SDK_QUILLO_AUTH_CLIENT_AUTH_MANAGER_H_

#include <string>

#include "base/memory/scoped_refptr.h"
#include "base/observer_list_threadsafe.h"
#include "base/synchronization/lock.h"
#include "base/task/sequenced_task_runner.h"
#include "base/threading/thread.h"
#include "sdk/quillo_auth/client_auth_signer.h"

class PrefService;

namespace ondrel {

class ClientAuthCreds;

class ClientAuthManager {
 public:
  class Observer {
   public:
    virtual void OnCredsChanged() = 0;

   protected:
    virtual ~Observer() = default;
  };

  // |prefs| (not owned) may be null. Without |task_runner| the manager
  // signs on its own thread.
  ClientAuthManager(
      PrefService* prefs,
      base::scoped_refptr<base::SequencedTaskRunner> task_runner = nullptr);
  ClientAuthManager(const ClientAuthManager&) = delete;
  ClientAuthManager& operator=(const ClientAuthManager&) = delete;
  ~ClientAuthManager();

  void Initialize();
  base::scoped_refptr<ClientAuthSigner> GetSigner();

  void AddObserver(Observer* observer);
  void RemoveObserver(Observer* observer);

 private:
  void ReadOldCertificate();
  void AdoptCreds(ClientAuthCreds* creds);
  void StoreFirstCertificate(const ClientAuthSigner& signer);
  void NotifyObservers();

  PrefService* const prefs_;
  std::string old_certificate_;
  base::Thread signing_thread_;
  base::scoped_refptr<base::SequencedTaskRunner> task_runner_;
  base::Lock signer_lock_;
  base::scoped_refptr<ClientAuthSigner> signer_;
  const base::scoped_refptr<base::ObserverListThreadSafe<Observer>> observers_;
};

}  // namespace ondrel

#endif  // SDK_QUILLO_AUTH_CLIENT_AUTH_MANAGER_H_
