/*
 * Defaults the special members; since no move is declared, assigning a temporary copies its
 * strings and vectors.
 */
#include "net/url_request/tls_connection_info.h"

namespace net {

TlsConnectionInfo::TlsConnectionInfo() = default;
TlsConnectionInfo::TlsConnectionInfo(const TlsConnectionInfo&) = default;
TlsConnectionInfo& TlsConnectionInfo::operator=(const TlsConnectionInfo&) =
    default;
TlsConnectionInfo::~TlsConnectionInfo() = default;

}  // namespace net
