// The device a dock session plays: fills the sandbox's device paths with
// the stand-ins dockhost expects to find (see session_layout.h).
//   - device properties: a cold boot of a dock not yet paired, and its
//     product facts;
//   - the factory partition: serial number, the device certificate from
//     the build's test PKI and its key as a TEE key blob, and the chain;
//   - the default power configuration and the earcon pack of the build;
//   - sysfs: amplifier powered, USB audio gadget configured with no host,
//     temperatures, GPIO files, the factory-reset button released;
//   - the hall sensors' input device, a FIFO;
//   - the home, TEE and time-zone directories.

#ifndef TESTING_DOCK_SESSION_DEVICE_SEED_H_
#define TESTING_DOCK_SESSION_DEVICE_SEED_H_

#include <string>

#include "base/files/file_path.h"

namespace ondrel::dock_session {

// |build_dir| is the build tree that made the configuration, the earcon
// pack and the test PKI. False with |error| on the first failure. Seeding
// again puts the stand-ins back as they were (files written by a session
// in other places stay).
bool SeedDevice(const base::FilePath& build_dir, std::string* error);

}  // namespace ondrel::dock_session

#endif  // TESTING_DOCK_SESSION_DEVICE_SEED_H_
