// The device authority's root certificates (PEM, in trust order) and the
// authority's audio-only certificate policy, fixed at build time.

#ifndef CERTIFICATE_DEVICE_ROOTS_H_
#define CERTIFICATE_DEVICE_ROOTS_H_

namespace ondrel {

// Every CERTIFICATE block is one root.
extern const char kDeviceRootsPem[];

// Dotted form, for example "1.3.6.1.4.1.99999.1.1".
extern const char kAudioOnlyPolicyOid[];

}  // namespace ondrel

#endif  // CERTIFICATE_DEVICE_ROOTS_H_
