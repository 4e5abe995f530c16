// Runs test code inside a private network namespace, where it may create
// interfaces, addresses and routes without touching the host's network.

#ifndef NET_TEST_NETWORK_NAMESPACE_H_
#define NET_TEST_NETWORK_NAMESPACE_H_

#include <functional>
#include <string>

namespace net {

// Runs |body| on a thread of its own that has entered a new, empty network
// namespace; programs started from |body| (RunIp) share it. Returns false
// and a reason in |why_not| when the system does not permit that (no
// CAP_SYS_ADMIN); callers then skip the test.
bool RunInPrivateNetworkNamespace(const std::function<void()>& body,
                                  std::string* why_not);

// Runs "ip <arguments>" and returns whether it exited with status 0. Its
// output goes to the test's log.
bool RunIp(const std::string& arguments);

// Writes |value| to a file under /proc/sys/net (a path relative to it) of the
// calling thread's namespace.
bool WriteNetSysctl(const std::string& relative_path, const std::string& value);

}  // namespace net

#endif  // NET_TEST_NETWORK_NAMESPACE_H_
