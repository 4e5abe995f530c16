// UsbDockOta: receives system updates from the tablet. An OTA package comes
// in chunks (request type 8) under one request id, is kept in memory until
// the last chunk, checked against its SHA-1 digest and written to the
// package file; then the OTA reboot broker is told that it waits for its
// reboot. The updater also reports its state (type 7), lets the tablet
// withdraw a package (type 15), and at start-up schedules a package an
// earlier run left unapplied or cleans up after an applied one.

#ifndef IOT_SERVICES_USB_DOCK_RESPONDERS_USB_DOCK_OTA_H_
#define IOT_SERVICES_USB_DOCK_RESPONDERS_USB_DOCK_OTA_H_

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "base/files/file_path.h"
#include "base/functional/callback.h"
#include "base/memory/weak_ptr.h"
#include "iot_services/usb_dock/link/dock_proto.h"

namespace crypto {
class SecureHash;
}  // namespace crypto

namespace ondrel {

class MessageRouter;
class SystemProperties;

class UsbDockOta {
 public:
  // (package file, install in the foreground, factory reset after it)
  using OtaReadyCallback = base::RepeatingCallback<void(
      const base::FilePath& file, bool foreground, bool perform_fdr)>;
  using IsPendingCallback = base::RepeatingCallback<bool()>;
  // False when the pending OTA's reboot can no longer be stopped.
  using CancelCallback = base::RepeatingCallback<bool()>;

  static constexpr char kOtaPath[] = "/cache/ota.zip";
  static constexpr uint64_t kMaxOtaSize = 41943040;  // 40 MiB

  // Must be made on |router|'s sequence; |router| is not owned. The three
  // callbacks reach the OTA reboot broker.
  UsbDockOta(MessageRouter* router, base::FilePath ota_path, uint64_t max_size,
             OtaReadyCallback on_ota_ready, IsPendingCallback is_ota_pending,
             CancelCallback cancel_pending_ota);
  UsbDockOta(const UsbDockOta&) = delete;
  UsbDockOta& operator=(const UsbDockOta&) = delete;
  virtual ~UsbDockOta();

  // Marks the package as handed to a reboot: the next start removes it
  // instead of scheduling it again.
  virtual void WriteRebootFlag();
  // Takes that mark back: the reboot did not happen, and the next start
  // must schedule the package again.
  virtual void RemoveRebootFlag();

  // Request types 7, 8 and 15.
  void HandleOtaStateRequest(dock_proto::DockRequest request);
  void HandleOtaPush(dock_proto::DockRequest request);
  void HandleOtaHalt(dock_proto::DockRequest request);

  // Runs one second after construction.
  void CheckForUnappliedOta();
  // Drops the transfer in memory and deletes the package and its flags.
  void ResetTransfer();

  // The memory the package in progress holds: its bytes and what came
  // around them.
  size_t held_bytes_for_testing() const;

 private:
  // A piece of the package: |size| bytes from |offset| of |bytes|. A large
  // chunk's piece keeps the bytes it came in, its request's packed value,
  // around the payload.
  struct Block {
    std::string bytes;
    size_t offset = 0;
    size_t size = 0;
    std::string_view view() const {
      return std::string_view(bytes).substr(offset, size);
    }
  };

  // Forgets the transfer in memory; files stay.
  void ClearTransferState();
  // Adds |payload| to the package: |payload|.view() bytes, kept as they
  // are when large, copied into shared blocks when small.
  void AppendToBuffer(Block payload);
  // The last chunk is in: checks the digest and stores the package.
  void FinishTransfer(const dock_proto::DockRequest& request);
  // Writes the buffered package, flushed to disk, under its final name.
  // False (logged) when it is not all there.
  bool WritePackage();
  void Reply(dock_proto::DockResponse response);
  // |router| spaces the failure lines of every responder.
  static void OnOtaStateSent(MessageRouter* router, const std::string& id,
                             uint64_t sequence_number, bool success);

  MessageRouter* const router_;
  const base::FilePath ota_path_;
  const base::FilePath fdr_flag_path_;
  const base::FilePath reboot_flag_path_;
  // The package while it is written; renamed to |ota_path_| when complete.
  const base::FilePath partial_path_;
  const uint64_t max_size_;
  const OtaReadyCallback on_ota_ready_;
  const IsPendingCallback is_ota_pending_;
  const CancelCallback cancel_pending_ota_;
  const std::unique_ptr<SystemProperties> system_properties_;
  const base::FilePath dump_dir_;

  std::string transfer_request_id_;
  // The package received so far, in blocks: a large chunk is kept as it
  // came, small ones are gathered into blocks of a fixed size so that a
  // tablet sending tiny chunks cannot make the bookkeeping outweigh the
  // bytes.
  std::deque<Block> buffer_;
  size_t buffered_size_ = 0;
  bool tail_block_open_ = false;
  bool foreground_ = false;
  bool perform_fdr_ = false;
  std::string expected_sha1_;
  std::unique_ptr<crypto::SecureHash> sha1_;
  base::WeakPtrFactory<UsbDockOta> weak_factory_{this};
};

}  // namespace ondrel

#endif  // IOT_SERVICES_USB_DOCK_RESPONDERS_USB_DOCK_OTA_H_
