// The tablet's check of the dock's answer to an authentication request:
// the signature must be the device key's, over the texts the tablet can
// rebuild, and the key must be the one of the certificate the dock sent
// first in its chain.

#ifndef TESTING_DOCKD_AUTHENTICATION_CHECK_H_
#define TESTING_DOCKD_AUTHENTICATION_CHECK_H_

#include <string>

#include "iot_services/usb_dock/link/dock_proto.h"

namespace ondrel::testing {

// Whether |response| proves the dock holds the key of its certificate for
// |nonce|: its Base64 signature is an RSA PKCS #1 v1.5 SHA-256 signature,
// by the key of the first PEM certificate of its "|"-separated chain, of
// "<cloud_device_id>,<bssid>,<nonce>". With a |device_certificate| (PEM),
// that first certificate must also be the device's own, as the tablet knows
// it. |detail| names the certificate's subject on success, or what failed.
bool VerifyAuthenticationResponse(
    const dock_proto::AuthenticationResponse& response,
    const std::string& nonce, const std::string& device_certificate,
    std::string* detail);

}  // namespace ondrel::testing

#endif  // TESTING_DOCKD_AUTHENTICATION_CHECK_H_
