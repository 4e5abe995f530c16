// dockhost's own part of "dockhost --help": what the program is, the
// switches it cannot start without, and the device paths it reads with
// their defaults. The start-up code adds the broker and logging options.
#include <string_view>

#include "external_mojo/standalone/hosted_process.h"

namespace ondrel {

// The view points at a string literal, which lives as long as the program, so the caller has
// nothing to free and may keep the view. No switch or device is read here, so the text is the same
// on every call and cannot fail. Names and defaults are typed out by hand instead of being built
// from the constants that the parsing code uses. A switch that is renamed there, such as
// "input-event-path" in docking_manager.cc, or a default that changes, must be edited here as
// well, because nothing at build time ties the two together.
std::string_view HostedProgramUsage() {
  // In this raw string, line breaks, leading spaces and double quotes reach the user exactly as
  // typed, and a backslash would be printed too. The text starts right after the opening
  // parenthesis, so no blank line comes first, and it ends with a newline. A closing parenthesis
  // directly followed by a double quote ends the literal, so help text must not contain that pair;
  // a quote before the parenthesis, as in (default "default"), is fine. A source comment placed
  // between these lines would be printed as help. Descriptions are aligned with spaces, so a
  // longer switch name means realigning its row.
  return R"(Usage: dockhost --fdr-poll-milliseconds=N --fdr-countdown-poll-periods=N [SWITCH...]

The dock station's daemon. It hosts the dock ("usb_dock"), factory-reset
("fdr") and power ("power") services on the mojo broker, talks to the tablet
through the USB link daemon on /dev/socket/dockd, plays the dock's audio and
keeps its metrics. It runs until SIGTERM or SIGINT.

Required:
  --fdr-poll-milliseconds=N          factory-reset button poll interval (ms, 1 or more)
  --fdr-countdown-poll-periods=N     polls the button is held to count down to a reset

Factory reset:
  --fdr-daemon-mode                  watch the button for the daemon's whole life
                                     (without it: only while held at start)
  --fdr-pre-countdown-poll-periods=N polls before the countdown (default 1)
  --button-path=PATH                 the button's GPIO value file ("0" = pressed;
                                     none: never pressed)
  --ignored-busy-refs=NAME,...       busy-reference names that are not counted
  --watchdog-unix-socket-path=PATH   the watchdog daemon (default /dev/socket/watchdog)
  --watchdog-unix-socket-timeout-ms=N  its reply time-out (default 5000)

Docking (the four paths and two key codes all given, else detection is off):
  --input-event-path=PATH            input device of the hall sensors and fault keys
  --pogo-power-en-path=PATH          GPIO value file: pogo power enable
  --usb-select-path=PATH             GPIO value file: USB multiplexer select
  --pogo-usb-en-path=PATH            GPIO value file: pogo USB enable
  --hall-sensor-default-key-code=N   key code of the hall sensor
  --usb-protection-ic-fault-key-code=N  key code of the USB protection fault
  --enable-docking-earcon            play a sound on docking

Audio (a path not given: that part is off):
  --amp-uevent-path=PATH             sysfs device of the amplifier (below /sys)
  --amp-brownout-uevent-path=PATH    sysfs device of its brownout protection
  --usb-audio-uevent-path=PATH       sysfs device of the USB audio gadget
  --audio-buffer-uevent-path=PATH    sysfs device of the audio buffer
  --system-audio-control-path=PATH   control file of the system audio bridge
  --audio-buffer-delay-path=PATH     audio buffer delay (microseconds)
  --audio-buffer-size-path=PATH      audio buffer size (bytes)
  --audio-initial-delay-path=PATH    audio buffer initial delay (milliseconds)
  --reference-timestamps-path=PATH   timestamps of the reference clock
  --adjusting-timestamps-path=PATH   timestamps of the adjustable clock
  --clock-adjusting-path=PATH        adjustment file of the adjustable clock
  --alsa-output-device=NAME          ALSA playback device (default "default")
  --amp-fault-key-code=N, --amp-fault-mixers=NAME,..., --amp-fault-clear-mixer=NAME
                                     amplifier faults (on the input device above)
  (ALSA buffer, mixer and clock tuning switches: docs/dockhost.md)

Device credentials (switch, else environment variable, else default):
  --quillo_client_cert=PATH          QUILLO_CLIENT_CERT (default /factory/client.crt)
  --quillo_client_privkey=PATH       QUILLO_CLIENT_PRIVKEY (default /factory/client.key.bin)
  --quillo_client_cert_chain=PATH    QUILLO_CLIENT_CERT_CHAIN (default /system/etc/cert_chain.pem)

Other paths:
  --minidump-path=PATH               crash dumps (default "minidumps" in the home directory)
  --temp-logging-interval=DURATION   how often the power service logs
                                     temperatures, e.g. 1m30s (default: never)
  --metrics-upload-interval=N        seconds between stored metrics logs
                                     (default 300, at least 20)
  (rarely used: --libquillo_auth_path_override, --override-metrics-upload-url,
  --force-fieldtrials, --netif-for-unique-ids, --require-wlan,
  --print-resource-ids: docs/dockhost.md)
  Fixed: the preference file ~/.yarnet.conf, the OTA image /cache/ota.zip,
  stored metrics logs /data/metrics/local, device properties; every fixed
  path and where each switch is read: docs/dockhost.md.
)";
}

}  // namespace ondrel
