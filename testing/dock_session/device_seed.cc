/*
 * Fills the absolute paths of a simulated device with files, directories, properties and a FIFO.
 * SeedDevice runs the steps in a fixed order and stops at the first failure, whose text the
 * failing helper or step has put in |error|. The helpers create parent directories and overwrite
 * old content, which is what makes a second seeding possible. It must run inside the sandbox, as
 * it writes to /factory, /system and /sys.
 */
#include "testing/dock_session/device_seed.h"

#include <errno.h>
#include <sys/stat.h>

#include <utility>
#include <vector>

#include "base/files/file_util.h"
#include "certificate/test/pem_test_util.h"
#include "platform/properties/properties.h"
#include "protos/receiver_configuration.pb.h"
#include "testing/dock_session/session_layout.h"

namespace ondrel::dock_session {
namespace {

// SeedDevice sets each pair again on every seeding, so a value changed by a session returns to the
// one here. Properties not listed are left alone.
constexpr std::pair<const char*, const char*> kProperties[] = {
    {"ro.boot.reboot_mode", "cold_boot"},
    {"persist.glent.oobe.state", "unpaired"},
    // The reboot policy may reboot as soon as nobody uses the dock.
    {"persist.dock.usb.min_idle_sec", "0"},
    {"ro.product.name", "dovrel_dock"},
    {"ro.product.model", "Dovrel Dock"},
    {"ro.product.manufacturer", "Ondrel"},
    {"ro.build.version.incremental", "386727"},
    {"ro.build.type", "userdebug"},
    {"ro.hardware", "dock"},
    {"ro.revision", "2"},
};

constexpr char kSerialNumber[] = "DOCK001A2B3C4D5E";

// The device's state-dump program as a session plays it: called with
// "-w api-request -z -o PREFIX", it writes PREFIX.txt.gz.
constexpr char kDumpState[] = R"sh(#!/bin/sh
while [ $# -gt 0 ]; do
  if [ "$1" = "-o" ]; then out="$2"; shift; fi
  shift
done
[ -n "$out" ] || exit 2
{ echo "Dock state dump (session stand-in)"; uptime; } | gzip > "$out.txt.gz"
)sh";

// Creates missing parent directories and replaces the whole file, so callers need no particular
// order among their paths.
bool Write(const std::string& path, const std::string& content,
           std::string* error) {
  const base::FilePath file(path);
  if (!base::CreateDirectory(file.DirName()) ||
      !base::WriteFile(file, content)) {
    *error = "cannot write " + path;
    return false;
  }
  return true;
}

bool Copy(const base::FilePath& from, const std::string& to,
          std::string* error) {
  std::string content;
  if (!base::ReadFileToString(from, &content)) {
    *error = "cannot read " + from.value();
    return false;
  }
  return Write(to, content, error);
}

bool Read(const base::FilePath& path, std::string* content,
          std::string* error) {
  if (base::ReadFileToString(path, content)) return true;
  *error = "cannot read " + path.value();
  return false;
}

// All three inputs are read before anything is written, so a missing build file leaves the factory
// partition as it was. The certificates are converted from DER to PEM; the key keeps its binary
// form behind the marker.
bool SeedFactory(const base::FilePath& build_dir, std::string* error) {
  const base::FilePath pki = build_dir.Append("certificate/device_pki/test");
  std::string leaf, key, intermediate;
  if (!Read(pki.Append("leaf_session.der"), &leaf, error) ||
      !Read(pki.Append("leaf_session.pk8"), &key, error) ||
      !Read(pki.Append("inter.der"), &intermediate, error)) {
    return false;
  }
  // The TEE stand-in's key blob: a marker, then the PKCS #8 key.
  return Write("/factory/serial.txt", kSerialNumber, error) &&
         Write("/factory/hw.txt", "product=dovrel_dock\nrevision=2\n",
               error) &&
         Write(kDeviceCertificate, test::ToPem(leaf), error) &&
         Write("/factory/client.key.bin", "TEEKEY01" + key, error) &&
         Write("/system/etc/cert_chain.pem", test::ToPem(intermediate),
               error);
}

// Plain files take the place of the kernel's attributes. The device paths are appended directly to
// "/sys", so each constant has to begin with a slash.
bool SeedSysfs(std::string* error) {
  const std::string amp = std::string("/sys") + kAmpDevpath;
  const std::string usb_audio = std::string("/sys") + kUsbAudioDevpath;
  return Write(amp + "/power_status", "1\n", error) &&
         Write(std::string("/sys") + kAmpBrownoutDevpath + "/brownout_status",
               "0\n", error) &&
         Write(std::string("/sys") + kAudioBufferDevpath + "/delay", "4000\n",
               error) &&
         Write(std::string("/sys") + kAudioBufferDevpath + "/size", "8192\n",
               error) &&
         Write(std::string("/sys") + kAudioBufferDevpath + "/initial", "20\n",
               error) &&
         Write(usb_audio + "/bridge", "0", error) &&
         Write(usb_audio + "/connected_status", "0\n", error) &&
         Write(usb_audio + "/capture_status", "0\n", error) &&
         Write(kSocTemperature, "40000\n", error) &&
         Write(kPogoTemperature, "30000\n", error) &&
         Write(kPogoPowerGpio, "0\n", error) &&
         Write(kUsbSelectGpio, "0\n", error) &&
         Write(kPogoUsbGpio, "0\n", error) &&
         // The button's line is low while it is held.
         Write(kFdrButtonGpio, "1\n", error);
}

}  // namespace

bool SeedDevice(const base::FilePath& build_dir, std::string* error) {
  for (const auto& [key, value] : kProperties) {
    if (property_set(key, value) != 0) {
      *error = std::string("cannot set the property ") + key;
      return false;
    }
  }
  // The chain stops at the first step that returns false, and that step has already filled
  // |error|.
  if (!SeedFactory(build_dir, error) ||
      !Copy(build_dir.Append("iot_services/power/power_manager_config.pb"),
            "/system/glent/power_manager_config.pb", error) ||
      !Copy(build_dir.Append("iot_services/usb_dock/audio/earcons/resources.pak"),
            "/glent/assets/resources.pak", error) ||
      !SeedSysfs(error)) {
    return false;
  }
  if (!Write(kDumpStateProgram, kDumpState, error)) return false;
  // A newly written file has no execute permission, and the script must be executable to be run by
  // its path.
  chmod(kDumpStateProgram, 0755);
  for (const char* directory : {kHome, kTeeDirectory, kTempDirectory,
                                "/data/share/glent", "/data/device_log"}) {
    if (!base::CreateDirectory(base::FilePath(directory))) {
      *error = std::string("cannot make ") + directory;
      return false;
    }
  }
  receiver::proto::BaseConfiguration configuration;
  // The settings are JSON text inside a protobuf string field. The channel is inserted without
  // escaping, so it must not contain quotes or backslashes.
  configuration.mutable_device_configuration()->set_platform_settings(
      std::string("{\"virtual_release_track\": \"") + kPushedChannel + "\"}");
  if (!Write(kConfiguration, configuration.SerializeAsString(), error))
    return false;
  // Images the dock takes for packages: their bytes only need a digest.
  for (const auto& [path, size] :
       {std::pair(kOtaImage, kOtaImageSize),
        std::pair(kLargeOtaImage, kLargeOtaImageSize)}) {
    std::string image(size, '\0');
    // Each byte is bits 24 to 31 of the product, so the image and its digest are the same on every
    // seeding. Byte 0 is 0x00; for byte 1 the product is 0x9E3779B1, giving 0x9E; for byte 2 it is
    // 0x13C6EF362, giving 0x3C.
    for (size_t i = 0; i < image.size(); ++i)
      image[i] = static_cast<char>((i * 2654435761u) >> 24);
    if (!Write(path, image, error)) return false;
  }
  // EEXIST is accepted because a second seeding finds the FIFO of the first.
  if (mkfifo(kInputDevice, 0600) != 0 && errno != EEXIST) {
    *error = std::string("cannot make the FIFO ") + kInputDevice;
    return false;
  }
  return true;
}

}  // namespace ondrel::dock_session
