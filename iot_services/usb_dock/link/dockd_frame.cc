/*
 * Turns frame headers into their 8 wire bytes and back, and joins a header to its payload.
 * Encoding and decoding use the same offsets 0, 2, 4 and 6 and go byte by byte, so the layout
 * holds on a CPU of either byte order and at any alignment.
 */
#include "iot_services/usb_dock/link/dockd_frame.h"

#include "base/logging.h"

namespace ondrel {
namespace {

void WriteLittleEndian16(uint16_t value, uint8_t* out) {
  // Low byte first: the sync word 0x4767 goes out as 0x67, 0x47.
  out[0] = static_cast<uint8_t>(value & 0xFF);
  out[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

uint16_t ReadLittleEndian16(const uint8_t* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

void EncodeDockdFrameHeader(const DockdFrameHeader& header, uint8_t* out) {
  WriteLittleEndian16(header.sync, out);
  WriteLittleEndian16(header.type, out + 2);
  WriteLittleEndian16(header.length, out + 4);
  WriteLittleEndian16(header.sequence, out + 6);
}

std::optional<DockdFrameHeader> DecodeDockdFrameHeader(
    std::string_view packet) {
  if (packet.size() < kDockdFrameHeaderSize) return std::nullopt;
  const auto* bytes = reinterpret_cast<const uint8_t*>(packet.data());
  DockdFrameHeader header;
  header.sync = ReadLittleEndian16(bytes);
  header.type = ReadLittleEndian16(bytes + 2);
  header.length = ReadLittleEndian16(bytes + 4);
  header.sequence = ReadLittleEndian16(bytes + 6);
  return header;
}

std::string BuildDockdFrame(uint16_t type, uint16_t sequence,
                            std::string_view payload) {
  // The length field has 16 bits: without this check the cast below would turn 65536 into 0.
  CHECK_LE(payload.size(), 0xFFFFu);
  std::string frame(kDockdFrameHeaderSize, '\0');
  EncodeDockdFrameHeader({kDockdSyncWord, type,
                          static_cast<uint16_t>(payload.size()), sequence},
                         reinterpret_cast<uint8_t*>(frame.data()));
  frame.append(payload);
  return frame;
}

}  // namespace ondrel
