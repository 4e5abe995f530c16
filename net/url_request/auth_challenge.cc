/*
 * Defines the special members out of line, all defaulted, so copying goes member by member.
 */
#include "net/url_request/auth_challenge.h"

namespace net {

AuthChallenge::AuthChallenge() = default;
AuthChallenge::AuthChallenge(const AuthChallenge&) = default;
AuthChallenge& AuthChallenge::operator=(const AuthChallenge&) = default;
AuthChallenge::~AuthChallenge() = default;

}  // namespace net
