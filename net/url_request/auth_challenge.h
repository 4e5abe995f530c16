// A server's or proxy's request for credentials.

#ifndef NET_URL_REQUEST_AUTH_CHALLENGE_H_
#define NET_URL_REQUEST_AUTH_CHALLENGE_H_

#include <string>

#include "url/origin.h"

namespace net {

struct AuthChallenge {
  AuthChallenge();
  AuthChallenge(const AuthChallenge&);
  AuthChallenge& operator=(const AuthChallenge&);
  ~AuthChallenge();

  bool is_proxy = false;
  url::Origin challenger;  // Opaque until set.
  std::string scheme;
  std::string realm;
  std::string challenge;
  std::string path;
};

}  // namespace net

#endif  // NET_URL_REQUEST_AUTH_CHALLENGE_H_
