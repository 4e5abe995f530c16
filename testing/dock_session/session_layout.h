// Where a dock session puts the device's stand-ins inside its sandbox, and
// the switches that point dockhost at them.

#ifndef TESTING_DOCK_SESSION_SESSION_LAYOUT_H_
#define TESTING_DOCK_SESSION_SESSION_LAYOUT_H_

#include <cstddef>
#include <cstdint>

namespace ondrel::dock_session {

// The input device of the hall sensors (a FIFO the session writes
// input_event records to) and the keys on it.
inline constexpr char kInputDevice[] = "/dev/input/event0";
inline constexpr uint16_t kHallKeyCode = 252;
inline constexpr uint16_t kUsbFaultKeyCode = 253;

// GPIO value files.
inline constexpr char kPogoPowerGpio[] = "/sys/class/gpio/gpio10/value";
inline constexpr char kUsbSelectGpio[] = "/sys/class/gpio/gpio11/value";
inline constexpr char kPogoUsbGpio[] = "/sys/class/gpio/gpio12/value";
inline constexpr char kFdrButtonGpio[] = "/sys/class/gpio/gpio20/value";

// Audio devices (paths below /sys) and the recording of what is played.
inline constexpr char kAmpDevpath[] = "/devices/platform/amp";
inline constexpr char kAmpBrownoutDevpath[] = "/devices/platform/amp_brownout";
inline constexpr char kAudioBufferDevpath[] = "/devices/virtual/audio_buffer";
inline constexpr char kUsbAudioDevpath[] = "/devices/virtual/usb_audio";
inline constexpr char kEarconRecording[] = "/data/earcon.wav";

// Temperatures the default power configuration reads.
inline constexpr char kSocTemperature[] =
    "/sys/class/thermal/thermal_zone0/temp";
inline constexpr char kPogoTemperature[] = "/sys/class/hwmon/hwmon0/temp1_input";

// The configuration the tablet pushes (a BaseConfiguration) and the
// virtual release channel it sets.
inline constexpr char kConfiguration[] = "/tablet/configuration.pb";
inline constexpr char kPushedChannel[] = "dogfood-channel";

// The OTA image the tablet pushes, and a larger one, whose writing takes
// long enough to be cut short by a crash.
inline constexpr char kOtaImage[] = "/tablet/ota_image.bin";
inline constexpr size_t kOtaImageSize = 300000;
inline constexpr char kLargeOtaImage[] = "/tablet/ota_large.bin";
inline constexpr size_t kLargeOtaImageSize = 8 << 20;

inline constexpr char kHome[] = "/data/glent";
// dockhost's dump directory (its default, below the home directory).
inline constexpr char kDumpDirectory[] = "/data/glent/minidumps";
// The tablet's own files (outside the dock's device paths).
inline constexpr char kTabletDirectory[] = "/tablet";
// dockhost's TMPDIR (its feedback reports are made below it).
inline constexpr char kTempDirectory[] = "/data/tmp";
inline constexpr char kDumpStateProgram[] = "/system/glent/dumpstate";
inline constexpr char kTeeDirectory[] = "/data/tee";
inline constexpr char kDockdSocket[] = "/dev/socket/dockd";
// The device certificate on the factory partition (PEM).
inline constexpr char kDeviceCertificate[] = "/factory/client.crt";
inline constexpr char kWatchdogSocket[] = "/dev/socket/watchdog";

}  // namespace ondrel::dock_session

#endif  // TESTING_DOCK_SESSION_SESSION_LAYOUT_H_
