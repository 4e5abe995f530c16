// The frame format that dockd and the dock exchange over dockd's packet
// socket: one frame per packet, an 8-byte little-endian header (sync word,
// type, payload length, sequence number) followed by the payload.

#ifndef IOT_SERVICES_USB_DOCK_LINK_DOCKD_FRAME_H_
#define IOT_SERVICES_USB_DOCK_LINK_DOCKD_FRAME_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ondrel {

inline constexpr uint16_t kDockdSyncWord = 0x4767;
inline constexpr size_t kDockdFrameHeaderSize = 8;
inline constexpr size_t kDockdMaxFramePayload = 4088;
inline constexpr size_t kDockdMaxFrameSize =
    kDockdFrameHeaderSize + kDockdMaxFramePayload;

enum class DockdFrameType : uint16_t {
  kData = 1,
  kLinkStatus = 2,
  kAck = 4,
  kNack = 5,
};

// Values of a LinkStatus frame's payload.
inline constexpr uint16_t kDockdLinkUp = 1;
inline constexpr uint16_t kDockdLinkDown = 2;
inline constexpr uint16_t kDockdLinkResumed = 3;

struct DockdFrameHeader {
  uint16_t sync = kDockdSyncWord;
  uint16_t type = 0;
  uint16_t length = 0;
  uint16_t sequence = 0;
};

// Writes |header| into the first kDockdFrameHeaderSize bytes of |out|.
void EncodeDockdFrameHeader(const DockdFrameHeader& header, uint8_t* out);

// Reads the header of a packet; nothing when the packet is shorter than a
// header. The sync word and length are not checked.
std::optional<DockdFrameHeader> DecodeDockdFrameHeader(
    std::string_view packet);

// A whole frame (header and payload) as one byte string.
std::string BuildDockdFrame(uint16_t type, uint16_t sequence,
                            std::string_view payload);

// Reads a little-endian u16 at the front of |bytes| (which holds two).
uint16_t ReadLittleEndian16(const uint8_t* bytes);

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_LINK_DOCKD_FRAME_H_
