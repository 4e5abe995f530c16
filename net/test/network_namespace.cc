#include "net/test/network_namespace.h"

#include <errno.h>
#include <sched.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace net {

bool RunInPrivateNetworkNamespace(const std::function<void()>& body,
                                  std::string* why_not) {
  bool entered = false;
  // A network namespace belongs to a thread, so a fresh thread keeps the
  // rest of the test process in the host's namespace.
  std::thread thread([&] {
    if (unshare(CLONE_NEWNET) != 0) {
      *why_not = std::string("cannot create a network namespace: ") +
                 std::strerror(errno);
      return;
    }
    entered = true;
    body();
  });
  thread.join();
  return entered;
}

bool RunIp(const std::string& arguments) {
  std::string command = "ip " + arguments + " 2>&1";
  int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WriteNetSysctl(const std::string& relative_path,
                    const std::string& value) {
  // /proc/thread-self/net follows the calling thread's namespace; sysctls
  // under /proc/sys/net follow the namespace of the process opening them,
  // which for a thread that unshared is its own.
  std::ofstream file("/proc/sys/net/" + relative_path);
  file << value;
  file.close();
  return !file.fail();
}

}  // namespace net
